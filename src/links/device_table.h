// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/settings.h"

// One device heard on the network.
struct DeviceRow {
    std::string address;  // dotted IPv4 text, the row's key
    QString name;         // from the latest accepted announcement, cut (DeviceTable::rowName)
    QString mac;          // the announcement's "mac", normalised (normal_mac); empty if none
};

// The rows of a DeviceTable, in blocks that never move: adding a row never copies the
// rows before it (a growing vector would, and touch twice the memory doing so), and a
// reference to a row stays valid as the table grows. Read like a vector.
class DeviceRows {
  public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const DeviceRow& operator[](size_t i) const { return blocks_[i >> kShift]->row[i & kMask]; }

    class const_iterator {
      public:
        using value_type = DeviceRow;
        using reference = const DeviceRow&;
        using pointer = const DeviceRow*;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;
        const_iterator() = default;
        const_iterator(const DeviceRows* rows, size_t i) : rows_(rows), i_(i) {}
        reference operator*() const { return (*rows_)[i_]; }
        pointer operator->() const { return &(*rows_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++i_;
            return was;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

      private:
        const DeviceRows* rows_ = nullptr;
        size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

  private:
    friend class DeviceTable;
    static constexpr unsigned kShift = 8;  // 256 rows a block
    static constexpr size_t kMask = (size_t{1} << kShift) - 1;
    struct Block {
        DeviceRow row[kMask + 1];
        // The last payload of each row, as a hash of its bytes (which takes in their
        // length): the same announcement again needs no parsing.
        size_t payload[kMask + 1];
    };
    DeviceRow& at(size_t i) { return blocks_[i >> kShift]->row[i & kMask]; }
    size_t& payload(size_t i) { return blocks_[i >> kShift]->payload[i & kMask]; }
    size_t grow();  // a new, empty last row; its index

    std::vector<std::unique_ptr<Block>> blocks_;
    size_t size_ = 0;
};

// The print servers heard on the network: one row per sender address, in the order
// first heard, renamed by later announcements, never removed. Look-up by address is a
// hash, so a table of many thousands keeps up with their announcements. The rows are
// capped (spoofed senders would grow it without end); past the cap new senders are
// not listed and full() turns true.
class DeviceTable {
  public:
    using Row = DeviceRow;
    using Rows = DeviceRows;

    // Longest name a row keeps, in UTF-16 units: a list of many thousands of senders must
    // not cost their payloads' worth of memory.
    static constexpr qsizetype kMaxNameLength = 255;
    // `name` as a row keeps it: longer than kMaxNameLength, it is cut to end in "…" within
    // that length (never between the halves of a surrogate pair).
    static QString rowName(const QString& name);

    enum class Change { None, Added, Renamed };

    // Takes one announcement's JSON (8-bit text in the code page). A payload that is not
    // a JSON object with `name` changes nothing.
    Change AddDevice(const std::string& jsonstr, const std::string& address);
    // The same with the sender's IPv4 address in network byte order, as a socket gives it.
    Change AddDevice(const std::string& jsonstr, uint32_t address);

    static constexpr size_t kDefaultMaxRows = setting_defaults::kMaxDevices;
    void setMaxRows(size_t maxRows) { maxRows_ = maxRows; }
    size_t maxRows() const { return maxRows_; }
    // True once an announcement from a new sender was dropped for the cap.
    bool full() const { return full_; }

    // The code page announcements are written in (UTF-8 unless set).
    void setCodePage(const CodePage& codePage) { codePage_ = codePage; }

    const Rows& rows() const { return rows_; }
    size_t size() const { return rows_.size(); }
    // Row index of `address`, or -1.
    int find(const std::string& address) const;
    // Row touched by the last AddDevice that changed something.
    int lastChangedRow() const { return lastChanged_; }

  private:
    struct Slot {
        uint32_t address = 0;
        uint32_t rowPlusOne = 0;  // 0: empty
    };
    // Row of `address`, or -1.
    int lookUp(uint32_t address) const;
    // Files `row` under `address`.
    void index(uint32_t address, uint32_t row);

    Rows rows_;
    // Row by address: open addressing, at most three quarters full, no allocation per
    // row. Small slots keep the memory a new device first touches small: that, more than
    // any instruction, is what adding one costs.
    std::vector<Slot> index_;
    size_t maxRows_ = kDefaultMaxRows;
    bool full_ = false;
    int lastChanged_ = -1;
    CodePage codePage_;
};

// `name` of an announcement payload as text (a string unchanged, a number or boolean in
// its text form); false when the payload is no object or has no `name`.
bool announcement_name(const std::string& jsonstr, QString& name, const CodePage& codePage = {});
