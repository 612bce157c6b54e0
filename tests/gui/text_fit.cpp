// SPDX-License-Identifier: Apache-2.0
#include "text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextLayout>

namespace {

// Not hidden by itself nor by a parent; a page that the stack merely does not show counts
// as shown.
bool shownOnItsPage(const QWidget* w, const QWidget* root) {
    // The walk stops before root, so root's own visibility never counts. A hidden widget whose
    // parent is a QStackedWidget is a page the stack is not showing, and it is passed over. Any
    // other hidden widget on the way makes w count as not shown.
    for (const QWidget* p = w; p && p != root; p = p->parentWidget()) {
        const bool stackPage = qobject_cast<const QStackedWidget*>(p->parentWidget()) != nullptr;
        if (p->isHidden() && !stackPage) return false;
    }
    return true;
}

// Returns the object name of the innermost widget, w itself included, whose parent is a
// QStackedWidget and which is not a stack itself. The walk does not stop at root. The result is
// empty when no stack lies above w, or when that page has no name.
QString pageOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QStackedWidget*>(p->parentWidget()) &&
            !qobject_cast<const QStackedWidget*>(p))
            return p->objectName();
    }
    return {};
}

// The part of `area` (in w's coordinates) that no edge of a widget between w and root
// cuts off.
QRect uncut(const QWidget* w, const QRect& area, const QWidget* root) {
    QRect r = area;
    QPoint offset;  // p's origin in w's coordinates, negated
    // Each step clips r to p's rectangle in w's coordinates, then adds p's position to offset for
    // the next ancestor. Example: w is 60x10 at (10,5) in a 50x20 parent, and area is (0,0,60,10).
    // The parent's rectangle in w's coordinates is (-10,-5,50,20), so r becomes (0,0,40,10).
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        r = r.intersected(QRect(-offset, p->size()));
        if (p == root) break;
        offset += p->pos();
    }
    return r;
}

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

QString sizeText(const QSize& s) {
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Needed against available room, both as sizes.
bool fitsIn(const QSize& need, const QRect& room, QString* why) {
    if (need.width() <= room.width() && need.height() <= room.height()) return true;
    if (why) *why = QStringLiteral("needs %1, has %2").arg(sizeText(need), sizeText(room.size()));
    return false;
}

QString plain(QString text) {
    return text.remove(u'&');
}

// One line of `text` laid out as QPainter::drawText lays it out for labels and the styles:
// a line as tall as the fonts it uses (fallback fonts for Chinese included), placed by the
// vertical alignment. What must fit is the ink of its glyphs: the line may be taller than
// the room as long as no glyph is cut.
bool lineFits(const QFont& font, const QString& text, Qt::Alignment alignment, const QRect& room,
              QString* why) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A width far beyond any widget keeps the text on one line, so naturalTextWidth() is its whole
    // unwrapped width.
    line.setLineWidth(1 << 20);
    layout.endLayout();
    const qreal width = line.naturalTextWidth();
    const qreal height = line.ascent() + line.descent();
    qreal top = 0;  // of the line within the room
    // Top alignment leaves top at 0. Bottom or centre alignment makes top negative when the line
    // is taller than the room: a 24-pixel line centred in a 20-pixel room starts at -2.
    if (alignment & Qt::AlignBottom) top = room.height() - height;
    if (alignment & Qt::AlignVCenter) top = (room.height() - height) / 2;
    const qreal baseline = top + line.ascent();
    // Ink starts at the baseline, so text whose glyphs all have empty bounds, such as spaces, is
    // judged by its width and by where its baseline falls.
    qreal inkTop = baseline;
    qreal inkBottom = baseline;
    // glyphRuns() splits the line by font, so glyphs from a fallback font are measured with that
    // font's bounds. Each glyph rectangle is relative to its origin on the baseline.
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QRectF ink = raw.boundingRect(glyphs[i]);
            if (ink.isEmpty()) continue;
            inkTop = qMin(inkTop, baseline + ink.top());
            inkBottom = qMax(inkBottom, baseline + ink.bottom());
        }
    }
    // Half a pixel is what anti-aliasing blurs anyway.
    const bool fits =
        width <= room.width() + 0.5 && inkTop >= -0.5 && inkBottom <= room.height() + 0.5;
    // The numbers are in room coordinates. Ink from -1.5 means the glyphs reach 1.5 pixels above
    // the room's top.
    if (!fits && why) {
        *why = QStringLiteral("needs %1 wide, ink from %2 to %3; has %4")
                   .arg(width, 0, 'f', 1)
                   .arg(inkTop, 0, 'f', 1)
                   .arg(inkBottom, 0, 'f', 1)
                   .arg(sizeText(room.size()));
    }
    return fits;
}

}  // namespace

bool fitsLabel(const QLabel* label, const QString& text, const QWidget* root, QString* why) {
    // The room is the contents rectangle less the margin on every side, then clipped by the
    // ancestors up to root.
    QRect room = label->contentsRect();
    const int m = label->margin();
    room.adjust(m, m, -m, -m);
    room = uncut(label, room, root);
    const QFontMetrics fm = label->fontMetrics();
    // A single unwrapped line is judged by glyph ink. Several unwrapped lines are judged by the
    // font metrics' bounding box. Wrapped text is laid out at the room's width.
    if (!label->wordWrap() && !text.contains(u'\n'))
        return lineFits(label->font(), text, label->alignment(), room, why);
    if (!label->wordWrap()) {
        const QRect need = fm.boundingRect(QRect(), int(label->alignment()), text);
        return fitsIn(need.size(), room, why);
    }
    // Wrapped as the label wraps it: line by line at the label's width.
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qreal widest = 0;
    int lastLength = 0;
    // Each line gets the room's width before the next one is created. A word that cannot break
    // shows up as a natural width beyond the room.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        ++lines;
        widest = qMax(widest, line.naturalTextWidth());
        lastLength = line.textLength();
    }
    layout.endLayout();
    // An unbounded height gives the full wrapped height rather than a clipped one.
    const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                       int(label->alignment()) | Qt::TextWordWrap, text);
    if (!fitsIn(QSize(qCeil(widest), need.height()), room, why)) return false;
    // Text that wraps "abc d" into "abc " and "d" fails here even though it fits. A text on a
    // single line is never rejected this way.
    if (lines > 1 && lastLength == 1) {
        if (why) *why = QStringLiteral("its last line is one character");
        return false;
    }
    return true;
}

QList<Misfit> misfitsIn(QWidget* root) {
    QList<Misfit> found;
    // A Misfit is recorded only on failure. Every failing check writes why, so no stale reason
    // reaches an entry.
    const auto check = [&](const QWidget* w, const QString& text, bool ok, const QString& why) {
        if (!ok) found << Misfit{pageOf(w), nameOf(w), text, why};
    };
    // findChildren visits every descendant of root. Hidden controls and Qt's internal children,
    // whose names start with qt_, are skipped.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!shownOnItsPage(w, root) || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
        const QFontMetrics fm = w->fontMetrics();
        QString why;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->pixmap().isNull() || label->text().isEmpty()) continue;
            check(w, label->text(), fitsLabel(label, label->text(), root, &why), why);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QRadioButton*>(w)) contents = QStyle::SE_RadioButtonContents;
            if (qobject_cast<QCheckBox*>(w)) contents = QStyle::SE_CheckBoxContents;
            const QRect room = uncut(w, w->style()->subElementRect(contents, &opt, w), root);
            check(w, button->text(),
                  lineFits(button->font(), plain(button->text()), Qt::AlignVCenter, room, &why),
                  why);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            if (box->title().isEmpty()) continue;
            QStyleOptionGroupBox opt;
            opt.initFrom(box);
            opt.text = box->title();
            opt.subControls = QStyle::SC_GroupBoxLabel;
            const QRect room = uncut(
                w,
                w->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, w),
                root);
            check(w, box->title(),
                  lineFits(box->font(), plain(box->title()), Qt::AlignVCenter, room, &why), why);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = combo->isEditable();
            opt.frame = combo->hasFrame();
            QRect room = uncut(w,
                               w->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                          QStyle::SC_ComboBoxEditField, w),
                               root);
            // An editable box's line edit keeps a little room on either side.
            if (combo->isEditable()) room.adjust(2, 0, -2, 0);
            // Every item text is checked against the same edit field, plus the placeholder when
            // there is one. A box with no items and no placeholder checks nothing, and each
            // failing text becomes its own Misfit.
            QStringList texts;
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
            if (combo->lineEdit() && !combo->lineEdit()->placeholderText().isEmpty())
                texts << combo->lineEdit()->placeholderText();
            for (const QString& text : texts)
                check(w, text, lineFits(combo->font(), text, Qt::AlignVCenter, room, &why), why);
        }
    }
    return found;
}

QString describe(const Misfit& m) {
    // Example: page "settings", control "QLabel", text "Port" and why "needs 40x16, has 30x16"
    // give: settings/QLabel: "Port" needs 40x16, has 30x16. With no page, the prefix and slash are
    // left out.
    return (m.page.isEmpty() ? QString() : m.page + u'/') + m.control + QStringLiteral(": \"") +
           m.text + QStringLiteral("\" ") + m.why;
}
