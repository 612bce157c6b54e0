#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

class QLabel;
class QStatusBar;

// The main window's status bar: six panels and a note. It only displays; the window
// holds the state it shows (the connection target, the notes).
class StatusBar : public QObject {
    Q_OBJECT
  public:
    enum Panel {
        kPanelUsb,
        kPanelDevice,
        kPanelStatus,
        kPanelProduct,
        kPanelPlatform,
        kPanelSpare
    };
    static constexpr int kPanelCount = 6;
    static constexpr int kPanelWidths[kPanelCount] = {50, 200, 150, 200, 50, 50};

    explicit StatusBar(QStatusBar* bar);

    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);

    // The note right of the panels: lasting notes (discovery or USB watch not running)
    // after the last command's, joined; cut at the window's edge, whole as tool tip.
    void setNotes(const QString& commandNote, const QStringList& systemNotes);
    QString noticeText() const;

  private:
    std::array<QLabel*, kPanelCount> panels_{};
    QLabel* notice_ = nullptr;
};
