# SPDX-License-Identifier: Apache-2.0
# The rooms of src/, each as room:base[,base...] naming the rooms it stands on. A room may
# include headers of its own and of every room it stands on, directly or further down;
# nothing else, so rooms on the same level (cli, sim, web, ui) never include each other.
set(ONDRA_ROOMS
    common
    protocol:common
    links:protocol
    fleet:links
    cli:fleet
    sim:fleet
    web:fleet
    ui:fleet
    dialogs:ui
    app:dialogs)

# Sets `out` to the names of all rooms.
function(ondra_room_names out)
    set(_names "")
    foreach(_entry IN LISTS ONDRA_ROOMS)
        string(REGEX REPLACE ":.*" "" _name "${_entry}")
        list(APPEND _names ${_name})
    endforeach()
    set(${out} ${_names} PARENT_SCOPE)
endfunction()

# Sets `out` to the rooms `room` stands on directly.
function(_ondra_room_base room out)
    set(_bases "")
    foreach(_entry IN LISTS ONDRA_ROOMS)
        if(_entry MATCHES "^${room}:(.+)$")
            string(REPLACE "," ";" _bases "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} ${_bases} PARENT_SCOPE)
endfunction()

# Sets `out` to every room below `room`, nearest first.
function(ondra_rooms_below room out)
    set(_below "")
    _ondra_room_base(${room} _todo)
    while(_todo)
        list(POP_FRONT _todo _next)
        list(FIND _below ${_next} _seen)
        if(_seen EQUAL -1)
            list(APPEND _below ${_next})
            _ondra_room_base(${_next} _bases)
            list(APPEND _todo ${_bases})
        endif()
    endwhile()
    set(${out} ${_below} PARENT_SCOPE)
endfunction()
