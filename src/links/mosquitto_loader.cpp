// SPDX-License-Identifier: Apache-2.0
// libmosquitto is loaded on first use rather than at program start. Linking it pulls in
// libssl and libcrypto, whose relocations cost every start of ondractl more than all of
// QtCore does, though most runs never speak MQTT. These definitions stand in for the
// library's functions that mqtt_client.cpp calls: each binds the real one once, by name,
// with the library's own prototype, so a changed signature fails to compile here.
#include <dlfcn.h>
#include <mosquitto.h>

#include <cerrno>

namespace {

constexpr const char* kLibrary = "libmosquitto.so.1";
constexpr const char* kMissing = "the MQTT library libmosquitto.so.1 could not be loaded";

void* library() {
    static void* const handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

void* symbol(const char* name) {
    void* h = library();
    return h ? dlsym(h, name) : nullptr;
}

}  // namespace

// The real function, looked up once per stand-in; null when the library is missing.
#define ONDRA_REAL(fn)                                                           \
    ([] {                                                                        \
        static const auto real = reinterpret_cast<decltype(&::fn)>(symbol(#fn)); \
        return real;                                                             \
    }())

extern "C" {

int mosquitto_lib_init(void) {
    const auto f = ONDRA_REAL(mosquitto_lib_init);
    return f ? f() : MOSQ_ERR_NOT_SUPPORTED;
}

// Without the library no client can be made; the caller reports errno.
struct mosquitto* mosquitto_new(const char* id, bool clean_session, void* obj) {
    const auto f = ONDRA_REAL(mosquitto_new);
    if (!f) {
        errno = ELIBACC;
        return nullptr;
    }
    return f(id, clean_session, obj);
}

const char* mosquitto_strerror(int mosq_errno) {
    const auto f = ONDRA_REAL(mosquitto_strerror);
    return f ? f(mosq_errno) : kMissing;
}

const char* mosquitto_connack_string(int connack_code) {
    const auto f = ONDRA_REAL(mosquitto_connack_string);
    return f ? f(connack_code) : kMissing;
}

// Topic checks say yes without the library: the client that would use the topic cannot be
// made, and that failure names the cause.
int mosquitto_validate_utf8(const char* str, int len) {
    const auto f = ONDRA_REAL(mosquitto_validate_utf8);
    return f ? f(str, len) : MOSQ_ERR_SUCCESS;
}

int mosquitto_pub_topic_check(const char* topic) {
    const auto f = ONDRA_REAL(mosquitto_pub_topic_check);
    return f ? f(topic) : MOSQ_ERR_SUCCESS;
}

// The rest take a client, which exists only if the library was loaded.
void mosquitto_destroy(struct mosquitto* mosq) {
    ONDRA_REAL(mosquitto_destroy)(mosq);
}

int mosquitto_int_option(struct mosquitto* mosq, enum mosq_opt_t option, int value) {
    return ONDRA_REAL(mosquitto_int_option)(mosq, option, value);
}

int mosquitto_username_pw_set(struct mosquitto* mosq, const char* username, const char* password) {
    return ONDRA_REAL(mosquitto_username_pw_set)(mosq, username, password);
}

int mosquitto_tls_set(struct mosquitto* mosq, const char* cafile, const char* capath,
                      const char* certfile, const char* keyfile,
                      int (*pw_callback)(char* buf, int size, int rwflag, void* userdata)) {
    return ONDRA_REAL(mosquitto_tls_set)(mosq, cafile, capath, certfile, keyfile, pw_callback);
}

int mosquitto_reconnect_delay_set(struct mosquitto* mosq, unsigned int reconnect_delay,
                                  unsigned int reconnect_delay_max,
                                  bool reconnect_exponential_backoff) {
    return ONDRA_REAL(mosquitto_reconnect_delay_set)(mosq, reconnect_delay, reconnect_delay_max,
                                                     reconnect_exponential_backoff);
}

void mosquitto_connect_callback_set(struct mosquitto* mosq,
                                    void (*on_connect)(struct mosquitto*, void*, int)) {
    ONDRA_REAL(mosquitto_connect_callback_set)(mosq, on_connect);
}

void mosquitto_disconnect_callback_set(struct mosquitto* mosq,
                                       void (*on_disconnect)(struct mosquitto*, void*, int)) {
    ONDRA_REAL(mosquitto_disconnect_callback_set)(mosq, on_disconnect);
}

void mosquitto_subscribe_callback_set(struct mosquitto* mosq,
                                      void (*on_subscribe)(struct mosquitto*, void*, int, int,
                                                           const int*)) {
    ONDRA_REAL(mosquitto_subscribe_callback_set)(mosq, on_subscribe);
}

void mosquitto_message_callback_set(struct mosquitto* mosq,
                                    void (*on_message)(struct mosquitto*, void*,
                                                       const struct mosquitto_message*)) {
    ONDRA_REAL(mosquitto_message_callback_set)(mosq, on_message);
}

void mosquitto_log_callback_set(struct mosquitto* mosq,
                                void (*on_log)(struct mosquitto*, void*, int, const char*)) {
    ONDRA_REAL(mosquitto_log_callback_set)(mosq, on_log);
}

int mosquitto_connect_async(struct mosquitto* mosq, const char* host, int port, int keepalive) {
    return ONDRA_REAL(mosquitto_connect_async)(mosq, host, port, keepalive);
}

int mosquitto_reconnect_async(struct mosquitto* mosq) {
    return ONDRA_REAL(mosquitto_reconnect_async)(mosq);
}

int mosquitto_disconnect(struct mosquitto* mosq) {
    return ONDRA_REAL(mosquitto_disconnect)(mosq);
}

int mosquitto_socket(struct mosquitto* mosq) {
    return ONDRA_REAL(mosquitto_socket)(mosq);
}

bool mosquitto_want_write(struct mosquitto* mosq) {
    return ONDRA_REAL(mosquitto_want_write)(mosq);
}

int mosquitto_loop_start(struct mosquitto* mosq) {
    return ONDRA_REAL(mosquitto_loop_start)(mosq);
}

int mosquitto_loop_stop(struct mosquitto* mosq, bool force) {
    return ONDRA_REAL(mosquitto_loop_stop)(mosq, force);
}

int mosquitto_loop_read(struct mosquitto* mosq, int max_packets) {
    return ONDRA_REAL(mosquitto_loop_read)(mosq, max_packets);
}

int mosquitto_loop_write(struct mosquitto* mosq, int max_packets) {
    return ONDRA_REAL(mosquitto_loop_write)(mosq, max_packets);
}

int mosquitto_loop_misc(struct mosquitto* mosq) {
    return ONDRA_REAL(mosquitto_loop_misc)(mosq);
}

int mosquitto_publish(struct mosquitto* mosq, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain) {
    return ONDRA_REAL(mosquitto_publish)(mosq, mid, topic, payloadlen, payload, qos, retain);
}

int mosquitto_subscribe_multiple(struct mosquitto* mosq, int* mid, int sub_count,
                                 char* const* const sub, int qos, int options,
                                 const mosquitto_property* properties) {
    return ONDRA_REAL(mosquitto_subscribe_multiple)(mosq, mid, sub_count, sub, qos, options,
                                                    properties);
}

int mosquitto_unsubscribe(struct mosquitto* mosq, int* mid, const char* sub) {
    return ONDRA_REAL(mosquitto_unsubscribe)(mosq, mid, sub);
}

}  // extern "C"
