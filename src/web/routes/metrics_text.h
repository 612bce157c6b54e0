// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <map>

// Writes metrics in the Prometheus text exposition format (0.0.4): a HELP and a TYPE line
// before each family's samples, label values escaped.
class MetricsText {
  public:
    using Labels = std::map<QString, QString>;

    // Starts a family; `type` is gauge or counter (a counter's name ends in _total).
    void family(const char* name, const char* type, const char* help);
    void sample(const char* name, double value, const Labels& labels = {});

    const QByteArray& text() const { return out_; }

  private:
    QByteArray out_;
};
