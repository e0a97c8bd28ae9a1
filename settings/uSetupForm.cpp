#include "uSetupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <array>
#include <functional>
#include <string_view>

#include "app/BIOS.h"
#include "app/MessageBoxes.h"
#include "settings/SettingItems.h"

namespace {

// The dialog was laid out for Tahoma at 11 pixels (8 points at 96 dpi), a narrow face.
// Without Tahoma the system's sans-serif takes its place at the same pixel height, so the
// text keeps its proportion to the fixed pixel geometry whatever the logical DPI; common
// sans-serif faces (DejaVu Sans) run wider than Tahoma, so the face is narrowed just enough
// for the longest label to end before the combo boxes beside it.
QFont dialogFont() {
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
        return font;
    }
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setStyleHint(QFont::SansSerif);
    constexpr int kLabelRoom = 96 - 8 - 2;  // label left 8, combo boxes at 96
    for (int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(QStringLiteral("Description Code")) <=
            kLabelRoom) {
            break;
        }
    }
    return font;
}

// Tooltip texts. Label3's lacks the closing full stop that Label5's has; both are shown as
// the dialog has always shown them.
const QString kHintDescCode = QStringLiteral("作成に使用したCODEC");
const QString kHintUsedCode = QStringLiteral("再生に使用するCODECの指定です。");
const QString kHintUsedCodeShort = QStringLiteral("再生に使用するCODECの指定");
const QString kHintUsedCode1 = QStringLiteral(
    "再生に使用するCODECの指定です。XviDをDivXで再生したい場合はDX50を選んでください。");
const QString kHintForceMSMP4 = QStringLiteral(
    "「DivX ;-) Low-Motion」と「DivX ;-) Fast-Motion」のFourCCを対応するMS-MPEG4のFourCCに置き換え"
    "ます。");
const QString kHintChangeVideoSample = QStringLiteral(
    "MPEG-4はYV12（色空間の精度が12ビット）のため、作成するCODECのバージョンやツールによって、AVI"
    "ファイルの属性が16ビットになったり24ビットになったりします。どちらかに統一したい場合に使ってく"
    "だ"
    "さい。");

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& rect,
                  const QString& hint = {}) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    // Labels size themselves to their text from their top-left corner, so the font in use,
    // not the one the layout was drawn with, decides their extent.
    label->adjustSize();
    label->setToolTip(hint);
    return label;
}

QComboBox* makeCombo(QWidget* parent, const char* name,
                     const std::array<std::string_view, 2>& items, const QRect& rect,
                     const QString& hint = {}) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    // A typed code is a setting in its own right: it must neither join the list on Enter
    // nor be completed into an item while the patcher may be reading it.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    for (std::string_view item : items) {
        combo->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
    }
    combo->setCurrentIndex(0);
    combo->setGeometry(rect);
    combo->setToolTip(hint);
    return combo;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& caption, const QRect& rect,
                     const QString& hint) {
    auto* check = new QCheckBox(caption, parent);
    check->setObjectName(QLatin1String(name));
    check->setTristate(false);
    check->setChecked(false);
    check->setGeometry(rect);
    check->setToolTip(hint);
    return check;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& rect) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    return button;
}

// A failure that leaves a button's handler goes to the application's error box, as any
// failure that reaches the event loop does; the dialog stays as the handler left it.
void runReported(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        kelmo::handleCurrentException();
    }
}

std::string textOf(const QComboBox* combo) {
    return combo->currentText().toStdString();
}

}  // namespace

TSetupForm::TSetupForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("KELMO - Setup"));
    setModal(false);
    setFont(dialogFont());
    setFixedSize(394, 137);

    // Creation order is the order in which the persistence component walks the controls and
    // so the order of the keys in the file: within each group the labels come first.
    ui.DivXGroup = new QGroupBox(QStringLiteral("DivX/Other MPEG4"), this);
    ui.DivXGroup->setObjectName(QStringLiteral("DivXGroup"));
    ui.DivXGroup->setGeometry(200, 8, 185, 89);
    ui.Label4 = makeLabel(ui.DivXGroup, "Label4", QStringLiteral("Description Code"),
                          QRect(8, 16, 81, 13), kHintDescCode);
    ui.Label5 = makeLabel(ui.DivXGroup, "Label5", QStringLiteral("Used Code"), QRect(8, 40, 52, 13),
                          kHintUsedCode);
    ui.DescCode2 = makeCombo(ui.DivXGroup, "DescCode2", kelmo::setting_items::kDescCode2,
                             QRect(96, 12, 57, 21), kHintDescCode);
    ui.ForceMSMP4 =
        makeCheck(ui.DivXGroup, "ForceMSMP4", QStringLiteral("DivX ;-)をMS-MPEG4にする"),
                  QRect(8, 64, 169, 17), kHintForceMSMP4);
    ui.UsedCode2 = makeCombo(ui.DivXGroup, "UsedCode2", kelmo::setting_items::kUsedCode2,
                             QRect(96, 36, 57, 21), kHintUsedCode);

    ui.XviDGroup = new QGroupBox(QStringLiteral("XviD"), this);
    ui.XviDGroup->setObjectName(QStringLiteral("XviDGroup"));
    ui.XviDGroup->setGeometry(8, 8, 185, 113);
    ui.Label1 =
        makeLabel(ui.XviDGroup, "Label1", QStringLiteral("ビットにする"), QRect(72, 88, 51, 13));
    ui.Label2 = makeLabel(ui.XviDGroup, "Label2", QStringLiteral("Description Code"),
                          QRect(8, 16, 81, 13), kHintDescCode);
    ui.Label3 = makeLabel(ui.XviDGroup, "Label3", QStringLiteral("Used Code"), QRect(8, 40, 52, 13),
                          kHintUsedCodeShort);
    ui.ChangeVideoSample =
        makeCheck(ui.XviDGroup, "ChangeVideoSample", QStringLiteral("ビデオ サンプル サイズを変更"),
                  QRect(8, 64, 169, 17), kHintChangeVideoSample);
    ui.VideoSample = makeCombo(ui.XviDGroup, "VideoSample", kelmo::setting_items::kVideoSample,
                               QRect(24, 84, 41, 21));
    ui.DescCode1 = makeCombo(ui.XviDGroup, "DescCode1", kelmo::setting_items::kDescCode1,
                             QRect(96, 12, 57, 21), kHintDescCode);
    ui.UsedCode1 = makeCombo(ui.XviDGroup, "UsedCode1", kelmo::setting_items::kUsedCode1,
                             QRect(96, 36, 57, 21), kHintUsedCode1);

    ui.SetupOK = makeButton(this, "SetupOK", QStringLiteral("OK"), QRect(232, 104, 75, 25));
    ui.SetupCancel =
        makeButton(this, "SetupCancel", QStringLiteral("キャンセル"), QRect(312, 104, 75, 25));
    ui.SetupOK->setDefault(true);

    // The keyboard reaches the right-hand group first, although it stands on the right.
    const std::array<QWidget*, 9> tabChain = {
        ui.DescCode2, ui.ForceMSMP4, ui.UsedCode2, ui.ChangeVideoSample, ui.VideoSample,
        ui.DescCode1, ui.UsedCode1,  ui.SetupOK,   ui.SetupCancel,
    };
    for (std::size_t i = 1; i < tabChain.size(); ++i) {
        setTabOrder(tabChain[i - 1], tabChain[i]);
    }

    AutoIni = new kelmo::TAutoIni(this);
    kelmo::ConfigureProgramWindowIni(*AutoIni);

    connect(ui.SetupOK, &QPushButton::clicked, this,
            [this] { runReported([this] { SetupOKClick(); }); });
    connect(ui.SetupCancel, &QPushButton::clicked, this,
            [this] { runReported([this] { SetupCancelClick(); }); });

    // A failure while loading at creation is reported and the program goes on starting.
    runReported([this] { FormCreate(); });
}

TSetupForm::~TSetupForm() = default;

void TSetupForm::FormCreate() {
    move(0, 0);
    AutoIni->Section = QString::fromStdString(kelmo::GetLogonUserName());
    AutoIni->LoadIni();
}

void TSetupForm::FormShow() {
    AutoIni->LoadIni();
}

void TSetupForm::SetupOKClick() {
    AutoIni->SaveIni();
    hide();
}

void TSetupForm::SetupCancelClick() {
    // The position stays where the user left it; only the settings go back. The switch is
    // set again even when the load fails, so later stores keep saving the position.
    struct RestoreWinState {
        kelmo::TAutoIni& autoIni;
        ~RestoreWinState() { autoIni.CheckWinState = true; }
    } restore{*AutoIni};
    AutoIni->CheckWinState = false;
    AutoIni->LoadIni();
    hide();
}

void TSetupForm::showEvent(QShowEvent* event) {
    // Only the move from hidden to shown reloads; a window system's own show (restoring
    // from a minimised state) does not.
    if (!event->spontaneous()) {
        runReported([this] { FormShow(); });
    }
    QDialog::showEvent(event);
}

void TSetupForm::keyPressEvent(QKeyEvent* event) {
    // Esc is the Cancel button. QDialog would reject() instead, which is also what the
    // title-bar close does, and that must neither store nor restore.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui.SetupCancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::string TSetupForm::DescCode1() const {
    return textOf(ui.DescCode1);
}
std::string TSetupForm::UsedCode1() const {
    return textOf(ui.UsedCode1);
}
bool TSetupForm::ChangeVideoSample() const {
    return ui.ChangeVideoSample->isChecked();
}
std::string TSetupForm::VideoSample() const {
    return textOf(ui.VideoSample);
}
std::string TSetupForm::DescCode2() const {
    return textOf(ui.DescCode2);
}
std::string TSetupForm::UsedCode2() const {
    return textOf(ui.UsedCode2);
}
bool TSetupForm::ForceMSMP4() const {
    return ui.ForceMSMP4->isChecked();
}
