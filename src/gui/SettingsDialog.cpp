#include "gui/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <array>
#include <functional>
#include <string_view>

#include "core/i18n/TranslatableText.h"
#include "core/i18n/Translation.h"
#include "core/settings/SettingsSchema.h"
#include "widgets/FieldMark.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ScreenPlacement.h"
#include "widgets/WindowStateIni.h"

namespace kelmo {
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

// Tooltip texts, read when the dialog is made. The XviD compression label's lacks the closing
// full stop that the MPEG-4 one's has; both are shown as the dialog has always shown them.
constexpr TranslatableText kHintHandler{N_("The codec the file was made with")};
constexpr TranslatableText kHintCompression{N_("The codec to play the file with.")};
constexpr TranslatableText kHintCompressionShort{N_("The codec to play the file with")};
constexpr TranslatableText kHintXvidCompression{
    N_("The codec to play the file with. To play XviD with DivX, choose DX50.")};
constexpr TranslatableText kHintDivx3ToMsMpeg4{
    N_("Replaces the FourCC of \"DivX ;-) Low-Motion\" and \"DivX ;-) Fast-Motion\" with the "
       "matching MS-MPEG4 FourCC.")};
constexpr TranslatableText kHintMp4AppleLabels{
    N_("MP4, M4V, MOV and 3GP files: video tracks labelled hev1 or avc3 get the labels Apple's "
       "players accept, hvc1 or avc1, where the file holds every parameter set they need.")};
constexpr TranslatableText kHintXvidAlso{
    N_("More codes to patch as XviD, separated by spaces (for example XVIX).")};
constexpr TranslatableText kHintMpeg4Also{
    N_("More codes to patch as DivX/other MPEG-4, separated by spaces (for example DX50 "
       "MP4V).")};
constexpr TranslatableText kHintXvidSetsBitCount{
    N_("MPEG-4 is YV12 (12-bit colour precision), so depending on the codec version or tool "
       "that made it, an AVI file says 16 bits or 24 bits. Use this to make them all the "
       "same.")};

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

QComboBox* makeCombo(QWidget* parent, const settings_schema::ComboSetting& setting,
                     const QRect& rect, const QString& hint = {}) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(qtext(setting.key));
    combo->setEditable(true);
    // A typed code is a setting in its own right: it must neither join the list on Enter
    // nor be completed into an item while the patcher may be reading it.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    for (std::string_view item : setting.items) {
        combo->addItem(qtext(item));
    }
    combo->setCurrentIndex(0);
    combo->setGeometry(rect);
    combo->setToolTip(hint);
    return combo;
}

QLineEdit* makeEdit(QWidget* parent, const settings_schema::TextSetting& setting, const QRect& rect,
                    const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(qtext(setting.key));
    edit->setGeometry(rect);
    edit->setToolTip(hint);
    return edit;
}

QCheckBox* makeCheck(QWidget* parent, const settings_schema::FlagSetting& setting,
                     const QString& caption, const QRect& rect, const QString& hint) {
    auto* check = new QCheckBox(caption, parent);
    check->setObjectName(qtext(setting.key));
    check->setTristate(false);
    check->setChecked(setting.designValue);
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
        handleCurrentException();
    }
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("KELMO - Setup"));
    setModal(false);
    setFont(dialogFont());
    setFixedSize(394, 235);

    // Creation order is the order in which the window-state component walks the widgets and
    // so the order of the keys in the file: within each group the labels come first.
    ui.divxGroup = new QGroupBox(QStringLiteral("DivX/Other MPEG4"), this);
    ui.divxGroup->setObjectName(QStringLiteral("DivXGroup"));
    ui.divxGroup->setGeometry(200, 8, 185, 113);
    ui.mpeg4HandlerLabel = makeLabel(ui.divxGroup, "Label4", QStringLiteral("Description Code"),
                                     QRect(8, 16, 81, 13), qtext(kHintHandler));
    ui.mpeg4CompressionLabel = makeLabel(ui.divxGroup, "Label5", QStringLiteral("Used Code"),
                                         QRect(8, 40, 52, 13), qtext(kHintCompression));
    ui.mpeg4AlsoLabel = makeLabel(ui.divxGroup, "Label7", QString::fromUtf8(Tr("Further Codes")),
                                  QRect(8, 88, 81, 13), qtext(kHintMpeg4Also));
    ui.mpeg4Handler = makeCombo(ui.divxGroup, settings_schema::kMpeg4Handler, QRect(96, 12, 57, 21),
                                qtext(kHintHandler));
    ui.divx3ToMsMpeg4 = makeCheck(ui.divxGroup, settings_schema::kDivx3ToMsMpeg4,
                                  QString::fromUtf8(Tr("Make DivX ;-) MS-MPEG4")),
                                  QRect(8, 64, 169, 17), qtext(kHintDivx3ToMsMpeg4));
    ui.mpeg4Compression = makeCombo(ui.divxGroup, settings_schema::kMpeg4Compression,
                                    QRect(96, 36, 57, 21), qtext(kHintCompression));
    ui.mpeg4Also = makeEdit(ui.divxGroup, settings_schema::kMpeg4Also, QRect(96, 84, 81, 21),
                            qtext(kHintMpeg4Also));

    ui.xvidGroup = new QGroupBox(QStringLiteral("XviD"), this);
    ui.xvidGroup->setObjectName(QStringLiteral("XviDGroup"));
    ui.xvidGroup->setGeometry(8, 8, 185, 137);
    // TRANSLATORS: follows the bit count chosen in the box before it ("24 bits").
    ui.bitsLabel =
        makeLabel(ui.xvidGroup, "Label1", QString::fromUtf8(Tr("bits")), QRect(72, 88, 51, 13));
    ui.xvidHandlerLabel = makeLabel(ui.xvidGroup, "Label2", QStringLiteral("Description Code"),
                                    QRect(8, 16, 81, 13), qtext(kHintHandler));
    ui.xvidCompressionLabel = makeLabel(ui.xvidGroup, "Label3", QStringLiteral("Used Code"),
                                        QRect(8, 40, 52, 13), qtext(kHintCompressionShort));
    ui.xvidAlsoLabel = makeLabel(ui.xvidGroup, "Label6", QString::fromUtf8(Tr("Further Codes")),
                                 QRect(8, 112, 81, 13), qtext(kHintXvidAlso));
    ui.xvidSetsBitCount = makeCheck(ui.xvidGroup, settings_schema::kXvidSetsBitCount,
                                    QString::fromUtf8(Tr("Change video sample size")),
                                    QRect(8, 64, 169, 17), qtext(kHintXvidSetsBitCount));
    ui.xvidBitCount =
        makeCombo(ui.xvidGroup, settings_schema::kXvidBitCount, QRect(24, 84, 41, 21));
    ui.xvidHandler = makeCombo(ui.xvidGroup, settings_schema::kXvidHandler, QRect(96, 12, 57, 21),
                               qtext(kHintHandler));
    ui.xvidCompression = makeCombo(ui.xvidGroup, settings_schema::kXvidCompression,
                                   QRect(96, 36, 57, 21), qtext(kHintXvidCompression));
    ui.xvidAlso = makeEdit(ui.xvidGroup, settings_schema::kXvidAlso, QRect(96, 108, 81, 21),
                           qtext(kHintXvidAlso));

    ui.mp4Group = new QGroupBox(QStringLiteral("MP4/MOV"), this);
    ui.mp4Group->setObjectName(QStringLiteral("Mp4Group"));
    ui.mp4Group->setGeometry(8, 150, 377, 45);
    ui.mp4AppleLabels =
        makeCheck(ui.mp4Group, settings_schema::kMp4AppleLabels,
                  QString::fromUtf8(Tr("Make HEVC and AVC labels Apple-compatible")),
                  QRect(8, 20, 361, 17), qtext(kHintMp4AppleLabels));

    ui.okButton = makeButton(this, "SetupOK", QStringLiteral("OK"), QRect(232, 202, 75, 25));
    ui.cancelButton =
        makeButton(this, "SetupCancel", QString::fromUtf8(Tr("Cancel")), QRect(312, 202, 75, 25));
    ui.okButton->setDefault(true);

    // The keyboard goes as the eye reads: down the left-hand group, down the right-hand one,
    // then the bottom group and the buttons.
    const std::array<QWidget*, 12> tabChain = {
        ui.xvidHandler, ui.xvidCompression, ui.xvidSetsBitCount, ui.xvidBitCount,
        ui.xvidAlso,    ui.mpeg4Handler,    ui.mpeg4Compression, ui.divx3ToMsMpeg4,
        ui.mpeg4Also,   ui.mp4AppleLabels,  ui.okButton,         ui.cancelButton,
    };
    for (std::size_t i = 1; i < tabChain.size(); ++i) {
        setTabOrder(tabChain[i - 1], tabChain[i]);
    }

    // A screen reader names a field by its label; without one it reads out an editable
    // combo box's value ("XVID") and a line edit's group. The two groups share their labels'
    // words, so each name says its group too.
    const auto nameField = [](QWidget* field, const QGroupBox* group, const QString& what) {
        // TRANSLATORS: a settings field's name for screen readers: its group, then its label.
        field->setAccessibleName(QString::fromStdString(
            FormatText(Tr("%1$s: %2$s"), {group->title().toStdString(), what.toStdString()})));
    };
    const struct {
        QLabel* label;
        QWidget* field;
        QGroupBox* group;
    } labelled[] = {
        {ui.xvidHandlerLabel, ui.xvidHandler, ui.xvidGroup},
        {ui.xvidCompressionLabel, ui.xvidCompression, ui.xvidGroup},
        {ui.bitsLabel, ui.xvidBitCount, ui.xvidGroup},
        {ui.xvidAlsoLabel, ui.xvidAlso, ui.xvidGroup},
        {ui.mpeg4HandlerLabel, ui.mpeg4Handler, ui.divxGroup},
        {ui.mpeg4CompressionLabel, ui.mpeg4Compression, ui.divxGroup},
        {ui.mpeg4AlsoLabel, ui.mpeg4Also, ui.divxGroup},
    };
    for (const auto& l : labelled) {
        l.label->setBuddy(l.field);
        nameField(l.field, l.group, l.label->text());
    }
    // "bits" alone after the box would not say what the number is.
    nameField(ui.xvidBitCount, ui.xvidGroup, QString::fromUtf8(Tr("Video sample size in bits")));

    // The bit count is written only with its check box on; until then it is not a field to
    // stop at.
    const auto followBitCountSwitch = [this] {
        ui.xvidBitCount->setEnabled(ui.xvidSetsBitCount->isChecked());
    };
    connect(ui.xvidSetsBitCount, &QCheckBox::toggled, this, followBitCountSwitch);
    followBitCountSwitch();

    checkedFields_ = {
        {ui.mpeg4Handler, PatchSetting::Mpeg4Handler, ui.mpeg4Handler->toolTip()},
        {ui.mpeg4Compression, PatchSetting::Mpeg4Compression, ui.mpeg4Compression->toolTip()},
        {ui.mpeg4Also, PatchSetting::Mpeg4Also, ui.mpeg4Also->toolTip()},
        {ui.xvidBitCount, PatchSetting::XvidBitCount, ui.xvidBitCount->toolTip()},
        {ui.xvidHandler, PatchSetting::XvidHandler, ui.xvidHandler->toolTip()},
        {ui.xvidCompression, PatchSetting::XvidCompression, ui.xvidCompression->toolTip()},
        {ui.xvidAlso, PatchSetting::XvidAlso, ui.xvidAlso->toolTip()},
    };
    for (const CheckedField& field : checkedFields_) {
        const auto recheck = [this, field] { check(field); };
        if (auto* combo = qobject_cast<QComboBox*>(field.widget)) {
            connect(combo, &QComboBox::editTextChanged, this, recheck);
            connect(combo, &QComboBox::currentTextChanged, this, recheck);
        } else if (auto* edit = qobject_cast<QLineEdit*>(field.widget)) {
            connect(edit, &QLineEdit::textChanged, this, recheck);
        }
    }

    windowStateIni = new WindowStateIni(this);
    ConfigureProgramWindowIni(*windowStateIni);

    connect(ui.okButton, &QPushButton::clicked, this,
            [this] { runReported([this] { storeAndHide(); }); });
    connect(ui.cancelButton, &QPushButton::clicked, this,
            [this] { runReported([this] { restoreAndHide(); }); });

    // The dialog starts in the top-left corner unless it has a stored place. A failure while
    // loading at creation is reported and the program goes on starting.
    move(0, 0);
    runReported([this] { windowStateIni->load(); });
}

SettingsDialog::~SettingsDialog() = default;

QString SettingsDialog::textOf(const CheckedField& field) const {
    if (const auto* combo = qobject_cast<const QComboBox*>(field.widget)) {
        return combo->currentText();
    }
    return static_cast<const QLineEdit*>(field.widget)->text();
}

void SettingsDialog::check(const CheckedField& field) {
    const std::string problem = SettingValueProblem(field.setting, textOf(field).toStdString());
    MarkFieldProblem(*field.widget, QString::fromStdString(problem), field.hint);
}

void SettingsDialog::storeAndHide() {
    QStringList problems;
    QWidget* first = nullptr;
    for (const CheckedField& field : checkedFields_) {
        const std::string problem = SettingValueProblem(field.setting, textOf(field).toStdString());
        if (!problem.empty()) {
            problems << QString::fromStdString(
                InvalidSettingMessage(settings_schema::SettingName(field.setting), problem));
            first = first != nullptr ? first : field.widget;
        }
    }
    if (first != nullptr) {
        showMessage(MessageKind::Warning, problems.join(u'\n'),
                    QString::fromUtf8(Tr("Nothing has been stored.")));
        first->setFocus();
        return;
    }
    windowStateIni->save();
    hide();
}

void SettingsDialog::resetToDesignValues() {
    for (QComboBox* combo : {ui.mpeg4Handler, ui.mpeg4Compression, ui.xvidBitCount, ui.xvidHandler,
                             ui.xvidCompression}) {
        combo->setCurrentIndex(0);
        combo->setEditText(combo->itemText(0));
    }
    ui.divx3ToMsMpeg4->setChecked(settings_schema::kDivx3ToMsMpeg4.designValue);
    ui.xvidSetsBitCount->setChecked(settings_schema::kXvidSetsBitCount.designValue);
    ui.mp4AppleLabels->setChecked(settings_schema::kMp4AppleLabels.designValue);
    ui.mpeg4Also->clear();
    ui.xvidAlso->clear();
}

void SettingsDialog::reject() {
    runReported([this] { restoreAndHide(); });
}

void SettingsDialog::restoreAndHide() {
    // The position stays where the user left it; only the settings go back. The switch is
    // set again even when the load fails, so later stores keep saving the position.
    struct RestoreWindowPosition {
        WindowStateIni& windowStateIni;
        ~RestoreWindowPosition() { windowStateIni.keepWindowPosition = true; }
    } restore{*windowStateIni};
    windowStateIni->keepWindowPosition = false;
    // A key the file does not hold leaves its widget as it is: the design values go first,
    // so that nothing of the edits being cancelled stays.
    resetToDesignValues();
    windowStateIni->load();
    hide();
}

void SettingsDialog::showEvent(QShowEvent* event) {
    // Only the move from hidden to shown reloads the stored values; a window system's own
    // show (restoring from a minimised state) does not.
    if (!event->spontaneous()) {
        runReported([this] { windowStateIni->load(); });
        // A dialog over the small main window would hide it; the first time, with no place
        // stored, both would stand in the screen's corner.
        if (besideWindow != nullptr &&
            (!windowStateIni->positionLoaded() ||
             frameGeometry().intersects(besideWindow->frameGeometry()))) {
            MoveBeside(*this, *besideWindow);
        }
    }
    QDialog::showEvent(event);
}

}  // namespace kelmo
