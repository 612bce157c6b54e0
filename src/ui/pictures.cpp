// SPDX-License-Identifier: Apache-2.0
#include "ui/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kOrange(255, 128, 0);
const QColor kDark(40, 44, 52);
const QColor kGrey(150, 156, 166);
const QColor kLight(232, 236, 242);

QPixmap blank(int w, int h, const QColor& background) {
    QPixmap pixmap(w, h);
    pixmap.fill(background);
    return pixmap;
}

// A monitor on a stand, screen lit, inside `r`.
void drawComputer(QPainter& p, const QRectF& r) {
    const QRectF screen(r.left(), r.top(), r.width(), r.height() * 0.72);
    p.setPen(QPen(kDark, 2));
    p.setBrush(kDark);
    p.drawRoundedRect(screen, 4, 4);
    QLinearGradient glow(screen.topLeft(), screen.bottomRight());
    glow.setColorAt(0, QColor(90, 160, 230));
    glow.setColorAt(1, QColor(30, 80, 150));
    p.setBrush(glow);
    p.setPen(Qt::NoPen);
    p.drawRect(screen.adjusted(4, 4, -4, -4));
    const double cx = r.center().x();
    p.setBrush(kDark);
    p.drawRect(QRectF(cx - r.width() * 0.06, screen.bottom(), r.width() * 0.12, r.height() * 0.18));
    p.drawRoundedRect(QRectF(cx - r.width() * 0.25, r.bottom() - r.height() * 0.1, r.width() * 0.5,
                             r.height() * 0.1),
                      2, 2);
}

// A print server: a flat box with an orange light and a row of ports, inside `r`.
void drawPrintServer(QPainter& p, const QRectF& r) {
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, QColor(70, 74, 84));
    body.setColorAt(1, kDark);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(r, 5, 5);
    const double light = qMax(4.0, r.height() * 0.14);
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(r.left() + r.height() * 0.3, r.top() + r.height() * 0.3), light / 2,
                  light / 2);
    p.setBrush(kGrey);
    const int ports = 4;
    const double portW = r.width() * 0.1;
    const double gap = (r.width() * 0.5 - ports * portW) / (ports - 1);
    for (int i = 0; i < ports; ++i) {
        p.drawRect(QRectF(r.left() + r.width() * 0.42 + i * (portW + gap),
                          r.top() + r.height() * 0.55, portW, r.height() * 0.22));
    }
}

// A cloud standing for the broker, inside `r`.
void drawCloud(QPainter& p, const QRectF& r) {
    QPainterPath cloud;
    const double h = r.height();
    cloud.addEllipse(QRectF(r.left(), r.top() + h * 0.35, r.width() * 0.4, h * 0.65));
    cloud.addEllipse(QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.45, h * 0.85));
    cloud.addEllipse(
        QRectF(r.left() + r.width() * 0.5, r.top() + h * 0.25, r.width() * 0.5, h * 0.75));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 170, 220));
    p.drawPath(cloud.simplified());
}

// Dashed link between two points.
void drawLink(QPainter& p, QPointF from, QPointF to, const QColor& color) {
    p.setPen(QPen(color, 3, Qt::DashLine, Qt::RoundCap));
    p.drawLine(from, to);
}

// Radio waves of a network announcement around `c`.
void drawWaves(QPainter& p, QPointF c, double radius) {
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        QColor wave = kOrange;
        wave.setAlpha(255 - i * 60);
        p.setPen(QPen(wave, 2, Qt::SolidLine, Qt::RoundCap));
        const double rr = radius * i / 3.0;
        p.drawArc(QRectF(c.x() - rr, c.y() - rr, 2 * rr, 2 * rr), 45 * 16, 90 * 16);
    }
}

}  // namespace

QPixmap logoPixmap() {
    QPixmap pixmap = blank(150, 40, Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A sheet coming out of a printer slot.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(14, 6, 16, 14));
    p.setBrush(kOrange);
    p.drawRoundedRect(QRectF(8, 16, 28, 14), 3, 3);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(13, 22, 18, 3));
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(44, 0, 106, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Ondra"));
    return pixmap;
}

QPixmap waitUsbPixmap() {
    QPixmap pixmap = blank(330, 186, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    p.drawEllipse(QRectF(10, 140, 310, 40));
    drawComputer(p, QRectF(24, 56, 110, 104));
    drawPrintServer(p, QRectF(206, 110, 100, 46));
    // The cable, with its plug at the server's side.
    QPainterPath cable(QPointF(80, 156));
    cable.cubicTo(QPointF(120, 186), QPointF(170, 180), QPointF(196, 140));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kGrey, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawRoundedRect(QRectF(192, 128, 14, 18), 3, 3);
    return pixmap;
}

QPixmap waitNetPixmap() {
    QPixmap pixmap = blank(400, 100, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawComputer(p, QRectF(30, 14, 80, 76));
    drawLink(p, QPointF(122, 60), QPointF(372, 60), kGrey);
    const double servers[] = {170, 250, 330};
    for (double x : servers) {
        p.setPen(QPen(kGrey, 3));
        p.drawLine(QPointF(x + 25, 60), QPointF(x + 25, 68));
        drawPrintServer(p, QRectF(x, 68, 50, 24));
        drawWaves(p, QPointF(x + 25, 56), 30);
    }
    return pixmap;
}

QPixmap waitMqttPixmap() {
    QPixmap pixmap = blank(400, 80, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawComputer(p, QRectF(30, 8, 70, 66));
    drawCloud(p, QRectF(160, 10, 90, 54));
    drawPrintServer(p, QRectF(310, 38, 64, 30));
    drawLink(p, QPointF(108, 40), QPointF(158, 40), kOrange);
    drawLink(p, QPointF(252, 40), QPointF(306, 50), kOrange);
    return pixmap;
}
