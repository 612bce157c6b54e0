// SPDX-License-Identifier: Apache-2.0
#include "app/tmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <utility>

#include "app/click_label.h"
#include "app/devices_page.h"
#include "app/info_page.h"
#include "app/moved_device_note.h"
#include "app/network_page.h"
#include "app/page_buttons.h"
#include "app/reboot_page.h"
#include "app/system_page.h"
#include "app/update_page.h"
#include "common/ini_file.h"
#include "common/sfunc.h"
#include "dialogs/conn_type.h"
#include "dialogs/wait_mqtt.h"
#include "dialogs/wait_net.h"
#include "dialogs/wait_usb.h"
#include "ui/app_icon.h"
#include "ui/language_set.h"
#include "ui/msgdlg.h"
#include "ui/pictures.h"
#include "ui_tmain.h"

namespace {

const QColor kActivePanel(255, 128, 0);  // orange, the page shown

// (available - width) / 2 rounded to the nearest integer, halves to the even neighbour.
int centredLeft(int available, int width) {
    const int twice = available - width;
    const int low = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);  // floor of twice / 2
    if (twice % 2 == 0) return low;
    return low % 2 == 0 ? low : low + 1;
}

void paint(QWidget* w, const QColor& background, const QColor& text) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
    }
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

}  // namespace

Tmain::Tmain(QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::Tmain>()),
      session_(Settings{}, ConnectionTarget{}),
      tmr2_(this) {
    ui_->setupUi(this);
    paintFrame();
    addPages();
    connectLanguageLabels();
    addStatusBar();
    loadSettings();
    applyLanguage();
    watchCommands();
    startDiscovery();
    startUsbMonitor();
    updateNotice();
    startAutoConnect();
}

// Font, icon, the black top bar with the logo, the white page area.
void Tmain::paintFrame() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setWindowIcon(appIcon());
    paint(ui_->Panel1, Qt::black, Qt::white);
    paint(ui_->top_menu, Qt::black, Qt::white);
    paint(ui_->pnl2, Qt::white, Qt::black);
    ui_->img_logo->setPixmap(logoPixmap());
    ui_->Panel1->installEventFilter(this);
    ui_->pnl2->installEventFilter(this);
}

// The pages in navigation order; a new page is one more line here and its panel in the
// form.
void Tmain::addPages() {
    infoPage_ = new InfoPage(*this, ui_->pgc);
    systemPage_ = new SystemPage(*this, ui_->pgc);
    networkPage_ = new NetworkPage(*this, ui_->pgc);
    updatePage_ = new UpdatePage(*this, ui_->pgc);
    rebootPage_ = new RebootPage(*this, ui_->pgc);
    addPage(infoPage_, ui_->pnl_home, [this] { infoPage_->set_info_page_value(); });
    addPage(systemPage_, ui_->pnl_system, [this] { systemPage_->set_system_page_value(); });
    addPage(networkPage_, ui_->pnl_network, [this] { networkPage_->set_network_page_value(); });
    addPage(updatePage_, ui_->pnl_update);  // the update and reboot pages never query
    addPage(rebootPage_, ui_->pnl_reboot);
    addDevicesPage();
    connect(infoPage_, &InfoPage::connectClicked, this, &Tmain::btn_connectClick);
    ui_->pgc->setCurrentIndex(kHome);
}

void Tmain::addPage(QWidget* page, ClickLabel* navigation, std::function<void()> fill) {
    const int index = static_cast<int>(pages_.size());
    pages_.append(Page{page, navigation, std::move(fill)});
    paint(page, Qt::white, Qt::black);
    ui_->pgc->addWidget(page);
    connect(navigation, &ClickLabel::clicked, this, [this, index] { requestPage(index); });
    // The keyboard reaches every page: Tab to its panel and press Space or Enter, or
    // Ctrl+1, Ctrl+2 ...
    navigation->setFocusPolicy(Qt::StrongFocus);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + index)), this);
    connect(shortcut, &QShortcut::activated, this, [this, index] { requestPage(index); });
}

void Tmain::connectLanguageLabels() {
    connect(ui_->lbl42, &ClickLabel::clicked, this, &Tmain::lbl42Click);
    connect(ui_->lbl43, &ClickLabel::clicked, this, &Tmain::lbl43Click);
    for (ClickLabel* label : {ui_->lbl42, ui_->lbl43}) label->setFocusPolicy(Qt::StrongFocus);
}

// The six panels and the note on a device that moved to another address.
void Tmain::addStatusBar() {
    statusBar_ = new StatusBar(ui_->stat1);
    movedDevice_ = new MovedDeviceNote(*this, runner_, discovery_, ui_->stat1);
    connect(movedDevice_, &MovedDeviceNote::connectRequested, this, &Tmain::connectToMovedDevice);
}

// config.ini: the code page, the language, the remote-printing switch.
void Tmain::loadSettings() {
    settings_ = Settings::load(DefaultConfigPath());
    if (!CodePage::byName(settings_.codepage.toStdString(), codePage_)) {
        systemNotes_ << Note{QStringLiteral("err004"),
                             QStringLiteral("Unknown code page %1."),
                             settings_.codepage,
                             {}};
    }
    discovery_.setCodePage(codePage_);
    language_ = settings_.language;
    systemPage_->setRemoteVisible(settings_.remote);
    setPanelText(kPanelPlatform, PlatformWord());
}

void Tmain::applyLanguage() {
    Language_Set(this, language_);
    showLanguageTexts();
    pageShow(kHome);
}

void Tmain::watchCommands() {
    connect(&runner_, &CommandRunner::busyChanged, this, &Tmain::onBusyChanged);
    connect(&runner_, &CommandRunner::finished, this, &Tmain::onCommandFinished);
}

// Half a second after start the connection flow starts once by itself.
void Tmain::startAutoConnect() {
    tmr2_.setObjectName(QStringLiteral("tmr2"));
    tmr2_.setInterval(500);
    connect(&tmr2_, &QTimer::timeout, this, &Tmain::tmr2Timer);
    tmr2_.start();
}

Tmain::~Tmain() {
    runner_.stop();
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void Tmain::startDiscovery() {
    discovery_.setMaxDevices(settings_.maxDevices);
    connect(&discovery_, &DiscoveryListener::tableFull, this, [this] {
        systemNotes_ << Note{QStringLiteral("err012"),
                             QStringLiteral("The device list is full; devices heard later are "
                                            "not listed."),
                             {},
                             discovery_.fullNote()};
        updateNotice();
    });
    if (!discovery_.start(settings_.discoveryPort)) {
        systemNotes_ << Note{QStringLiteral("err003"),
                             QStringLiteral("Print servers cannot be heard."),
                             {},
                             discovery_.errorString()};
    }
}

void Tmain::addDevicesPage() {
    // It lists whatever isready is, so it has no fill of its own.
    devicesPage_ = new DevicesPage(*this, *this, discovery_, ui_->pgc);
    addPage(devicesPage_, ui_->pnl_devices);
    connect(devicesPage_, &DevicesPage::deviceChosen, this, &Tmain::useDevice);
}

void Tmain::useDevice(const ConnectionTarget& target) {
    movedDevice_->clear();
    chooseDevice(target);
    requestPage(kHome);
}

void Tmain::startUsbMonitor() {
    connect(&usb_, &UsbMonitor::presenceChanged, this, [this](bool present, const QString&) {
        usbPresent_ = present;
        setPanelText(kPanelUsb, present ? QStringLiteral("USB") : QString());
    });
    if (!usb_.start()) {
        systemNotes_ << Note{
            QStringLiteral("err005"), QStringLiteral("USB cannot be watched."), {}, {}};
    }
}

void Tmain::setCtype(Way ctype) {
    target_.way = ctype;
    setPanelText(kPanelDevice, deviceText());
}

QString Tmain::deviceText() const {
    return QString::fromStdString(target_.label());
}

void Tmain::setDeviceText(const QString& text) {
    // Panel 1 shows the address, or the device number over MQTT.
    if (target_.way == Way::Mqtt)
        target_.deviceNo = text.toStdString();
    else
        target_.address = text.toStdString();
    setPanelText(kPanelDevice, text);
}

void Tmain::watchUsbPresence(QObject* receiver, std::function<void()> onChange) {
    connect(&usb_, &UsbMonitor::presenceChanged, receiver,
            [onChange = std::move(onChange)](bool, const QString&) { onChange(); });
}

void Tmain::setPanelText(int panel, const QString& text) {
    statusBar_->setPanelText(panel, text);
}

void Tmain::setProductId(const QString& text) {
    setPanelText(kPanelProduct, text);
}

QString Tmain::noticeText() const {
    return statusBar_->noticeText();
}

QString Tmain::noticeToolTip() const {
    return statusBar_->noticeToolTip();
}

void Tmain::updateNotice() {
    QList<Note> notes = systemNotes_;
    if (commandNote_) notes.prepend(*commandNote_);
    QStringList texts;
    QStringList details;
    for (const Note& note : notes) {
        QString text = messageText(note.key, note.fallback);
        if (text.contains(QStringLiteral("%1"))) text = text.arg(note.arg);
        texts << text.trimmed();
        if (!note.details.isEmpty()) details << note.details;
    }
    statusBar_->setNote(texts.join(u' '), details.join(u'\n'));
}

void Tmain::showLanguageTexts() {
    devicesPage_->applyLanguage();
    if (!statusKey_.isEmpty()) setPanelText(kPanelStatus, Language_Msg(language_, statusKey_));
    updateNotice();
    // The label of the other language: "CHS" leads to Chinese, "ENG" back to English.
    ui_->lbl42->setVisible(language_ != QStringLiteral("CHS"));
    ui_->lbl43->setVisible(language_ != QStringLiteral("ENG"));
}

void Tmain::reportError(const QString& text) {
    MSGDLG(MsgKind::Error, QString(), text, this);
}

QString Tmain::messageText(const QString& key, const QString& fallback) const {
    return Language_Value(objectName(), language_, key, fallback);
}

bool Tmain::runCommand(const QString& what, DeviceSession::Command command,
                       CommandRunner::Done done) {
    if (runner_.busy()) return false;
    // The device is the one chosen at the moment the command starts.
    session_.retarget(settings_, target_);
    DeviceSession& session = session_.session();
    CommandRunner::Work work = [&session, command = std::move(command)] {
        return session.run(command);
    };
    if (!runner_.run(what, std::move(work), std::move(done))) return false;
    quietRun_ = false;
    return true;
}

bool Tmain::runQuietCommand(const QString& what, DeviceSession::Command command,
                            CommandRunner::Done done) {
    if (!runCommand(what, std::move(command), std::move(done))) return false;
    quietRun_ = true;
    return true;
}

void Tmain::setStatusNote(const QString& text) {
    commandNote_ = Note{QString(), text, {}, {}};
    updateNotice();
}

void Tmain::onBusyChanged(bool busy) {
    // The navigation stays live: a page asked for now is shown when the command is done.
    for (int i = 0; i < ui_->pgc->count(); ++i) setPageButtonsEnabled(ui_->pgc->widget(i), !busy);
    if (busy && !busyCursor_) QApplication::setOverrideCursor(Qt::BusyCursor);
    if (!busy && busyCursor_) QApplication::restoreOverrideCursor();
    busyCursor_ = busy;
    if (!busy && pendingPage_ >= 0) {
        // After the finished command's own handler, which may start the next command.
        QTimer::singleShot(0, this, [this] {
            const int page = std::exchange(pendingPage_, -1);
            if (page >= 0) requestPage(page);
        });
    }
}

void Tmain::onCommandFinished(const QString& what, const CommandOutcome& outcome) {
    (void)what;
    // Ok: an answer came (a restart's answer is not kept, so its reply stays empty).
    if (quietRun_) return;
    if (outcome.status == CommandStatus::Ok) {
        commandNote_.reset();
        updateNotice();
        return;
    }
    const QString why = codePage_.toUnicode(outcome.reason);
    switch (outcome.status) {
        case CommandStatus::LinkNotOpened:
            commandNote_ = Note{QStringLiteral("err001"),
                                QStringLiteral("Cannot reach the print server."),
                                {},
                                why};
            break;
        case CommandStatus::LinkFailed:
            commandNote_ = Note{
                QStringLiteral("err010"), QStringLiteral("The connection broke off."), {}, why};
            break;
        case CommandStatus::TooLong:
        case CommandStatus::BadArgument:
            commandNote_ = Note{
                QStringLiteral("err011"), QStringLiteral("The command was not sent."), {}, why};
            updateNotice();
            // Nothing went wrong on the way: the command itself could not be sent.
            reportError(messageText(QStringLiteral("err_not_sent"),
                                    QStringLiteral("The command was not sent: %1"))
                            .arg(why));
            return;
        default:  // waited in vain, or an empty answer
            commandNote_ = Note{QStringLiteral("err002"),
                                QStringLiteral("The print server did not reply."),
                                {},
                                why};
            break;
    }
    updateNotice();
    // A link that failed ends the operator's action with an error box, as any error does;
    // a reply that merely did not come in time is left to the status bar.
    if (outcome.failed()) {
        reportError(messageText(QStringLiteral("err009"),
                                QStringLiteral("The print server could not be reached: %1"))
                        .arg(why));
    }
}

// Panel 2's connection status text for a way.
QString Tmain::statusKeyFor(Way way) {
    switch (way) {
        case Way::Usb:
            return QStringLiteral("msg018");
        case Way::Net:
            return QStringLiteral("msg019");
        case Way::Mqtt:
            break;
    }
    return QStringLiteral("msg021");
}

void Tmain::btn_connectClick() {
    if (flowRunning_) return;
    flowRunning_ = true;
    movedDevice_->clear();
    {
        Tconn_type dialog(*this, this);
        dialog.exec();
    }
    isready_ = IsReady::FlowRunning;
    switch (ctype()) {
        case Way::Usb: {
            Twait_usb dialog(*this, this);
            dialog.exec();
            break;
        }
        case Way::Net: {
            Twait_net dialog(*this, this);
            dialog.exec();
            break;
        }
        case Way::Mqtt: {
            Twait_mqtt dialog(*this, this);
            dialog.exec();
            break;
        }
    }
    statusKey_ = statusKeyFor(ctype());
    setPanelText(kPanelStatus, Language_Msg(language_, statusKey_));
    flowRunning_ = false;
    infoPage_->clickRefresh();
}

void Tmain::connectTo(const ConnectionTarget& target) {
    tmr2_.stop();
    chooseDevice(target);
    infoPage_->clickRefresh();
}

// The window's device from now on, as at the end of the connection flow.
void Tmain::chooseDevice(const ConnectionTarget& target) {
    target_ = target;
    isready_ = IsReady::DeviceChosen;
    statusKey_ = statusKeyFor(target.way);
    setPanelText(kPanelDevice, deviceText());
    setPanelText(kPanelStatus, Language_Msg(language_, statusKey_));
}

void Tmain::expectNewAddress() {
    movedDevice_->expect();
}

void Tmain::addressChangeSent(bool sent) {
    movedDevice_->changeSent(sent);
}

void Tmain::connectToMovedDevice(const QString& address) {
    setCtype(Way::Net);
    setDeviceText(address);
    isready_ = IsReady::DeviceChosen;
    setPanelText(kPanelStatus, Language_Msg(language_, QStringLiteral("msg019")));
    pageShow(ui_->pgc->currentIndex());
}

void Tmain::tmr2Timer() {
    tmr2_.stop();
    infoPage_->clickConnect();
}

void Tmain::requestPage(int index) {
    if (runner_.busy()) {
        pendingPage_ = index;
        return;
    }
    showPage(index);
}

void Tmain::showPage(int index) {
    if (ui_->pgc->currentIndex() == index) return;
    ui_->pgc->setCurrentIndex(index);
    pageShow(index);
}

void Tmain::pageShow(int index) {
    showHandler(index);
    emit pageShown(index);
}

void Tmain::showHandler(int index) {
    recolourNavigation(index);
    const Page& page = pages_.at(index);
    if (isready_ == IsReady::DeviceChosen && page.fill) page.fill();
}

void Tmain::recolourNavigation(int index) {
    for (int i = 0; i < pages_.size(); ++i) {
        if (i == index)
            paint(pages_[i].navigation, kActivePanel, Qt::black);
        else
            paint(pages_[i].navigation, Qt::black, Qt::white);
    }
}

void Tmain::switchLanguage(const QString& code) {
    language_ = code;
    const QString path = DefaultConfigPath();
    if (!ini::write(path, QStringLiteral("system"), QStringLiteral("language"), code)) {
        MSGDLG(MsgKind::Error, QString(),
               QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)), this);
        return;
    }
    Language_Set(this, language_);
    showLanguageTexts();
}

void Tmain::Panel1Resize() {
    ui_->top_menu->move(centredLeft(ui_->Panel1->width(), ui_->top_menu->width()), 0);
}

void Tmain::pnl2Resize() {
    ui_->pgc->move(centredLeft(ui_->pnl2->width(), ui_->pgc->width()), 0);
}

void Tmain::closeEvent(QCloseEvent* event) {
    if (!updatePage_->mayClose()) {
        event->ignore();
        return;
    }
    // The rest of a firmware file is not sent once the window has gone.
    updatePage_->stopTransfer();
    QMainWindow::closeEvent(event);
}

bool Tmain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == ui_->Panel1) Panel1Resize();
        if (watched == ui_->pnl2) pnl2Resize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tmain::showEvent(QShowEvent* event) {
    if (!shownOnce_) {
        shownOnce_ = true;
        // Opens centred on the screen.
        if (const QScreen* s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    pnl2Resize();
    QMainWindow::showEvent(event);
}
