#include "app/status_bar.h"

#include <QLabel>
#include <QStatusBar>

StatusBar::StatusBar(QStatusBar* bar) : QObject(bar) {
    for (int i = 0; i < kPanelCount; ++i) {
        auto* panel = new QLabel(bar);
        panel->setTextFormat(Qt::PlainText);
        panel->setFixedWidth(kPanelWidths[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        bar->addWidget(panel);
        panels_[i] = panel;
    }
    notice_ = new QLabel(bar);
    notice_->setTextFormat(Qt::PlainText);
    // However long the note, it never widens the window.
    notice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(notice_, 1);
    bar->setFixedHeight(19);
}

QString StatusBar::panelText(int panel) const {
    return panel >= 0 && panel < kPanelCount ? panels_[panel]->text() : QString();
}

void StatusBar::setPanelText(int panel, const QString& text) {
    if (panel >= 0 && panel < kPanelCount) panels_[panel]->setText(text);
}

void StatusBar::setNotes(const QString& commandNote, const QStringList& systemNotes) {
    QStringList notes = systemNotes;
    if (!commandNote.isEmpty()) notes.prepend(commandNote);
    const QString text = notes.join(QStringLiteral("; "));
    notice_->setText(text);
    notice_->setToolTip(text);
}

QString StatusBar::noticeText() const {
    return notice_->text();
}
