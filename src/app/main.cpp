#include <QApplication>

#include "app/tmain.h"
#include "ui/pictures.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    QApplication::setWindowIcon(iconPixmap());
    Tmain main;
    main.show();
    return app.exec();
}
