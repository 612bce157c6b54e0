// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/code_page.h"

// The print servers heard on the network: one row per sender address, in the order
// first heard, renamed by later announcements, never removed. Look-up by address is a
// hash, so a table of many thousands keeps up with their announcements. The rows are
// capped (spoofed senders would grow it without end); past the cap new senders are
// not listed and full() turns true.
class DeviceTable {
  public:
    struct Row {
        std::string address;  // dotted IPv4 text, the row's key
        QString name;         // from the latest accepted announcement, cut (rowName)
    };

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

    static constexpr size_t kDefaultMaxRows = 65536;
    void setMaxRows(size_t maxRows) { maxRows_ = maxRows; }
    size_t maxRows() const { return maxRows_; }
    // True once an announcement from a new sender was dropped for the cap.
    bool full() const { return full_; }

    // The code page announcements are written in (UTF-8 unless set).
    void setCodePage(const CodePage& codePage) { codePage_ = codePage; }

    const std::vector<Row>& rows() const { return rows_; }
    size_t size() const { return rows_.size(); }
    // Row index of `address`, or -1.
    int find(const std::string& address) const;
    // Row touched by the last AddDevice that changed something.
    int lastChangedRow() const { return lastChanged_; }

  private:
    std::vector<Row> rows_;
    std::unordered_map<uint32_t, size_t> index_;
    // Last payload per row, as its length and hash: the same announcement again needs no
    // parsing, and a row costs no more than its name.
    struct PayloadKey {
        size_t length = 0;
        size_t hash = 0;
        bool operator==(const PayloadKey&) const = default;
    };
    std::vector<PayloadKey> lastPayload_;
    size_t maxRows_ = kDefaultMaxRows;
    bool full_ = false;
    int lastChanged_ = -1;
    CodePage codePage_;
};

// `name` of an announcement payload as text (a string unchanged, a number or boolean in
// its text form); false when the payload is no object or has no `name`.
bool announcement_name(const std::string& jsonstr, QString& name, const CodePage& codePage = {});
