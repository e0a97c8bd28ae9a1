/*
 * Builds a dialog of three optional fields and keeps its OK button in step with what is typed.
 * Every change of a field's text runs check(), which marks each field and then asks codes()
 * whether the whole can be written. The typed texts are kept nowhere else: codes() reads the
 * fields at each call, so the caller gets what they hold at that moment.
 */
#include "gui/results/ChosenCodesDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "core/i18n/TranslatableText.h"
#include "core/i18n/Translation.h"
#include "core/settings/CodeRules.h"
#include "widgets/FieldMark.h"

namespace kelmo {
namespace {

constexpr TranslatableText kKeep{N_("Left empty, each file keeps what it holds.")};

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A field's text as the rules read it: the bytes typed, UTF-8.
std::string bytesOf(const QLineEdit& field) {
    return field.text().toStdString();
}

}  // namespace

ChosenCodesDialog::ChosenCodesDialog(int fileCount, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChosenCodesDialog"));
    setWindowTitle(text(Tr("Set codes")));
    const char* format = fileCount == 1
                             ? Tr("Writes these codes into the first video stream of the file, "
                                  "whatever its codec. Undo puts the old ones back.")
                             : Tr("Writes these codes into the first video stream of %d files, "
                                  "whatever their codec. Undo puts the old ones back.");
    auto* intro = new QLabel(text(FormatText(format, {std::to_string(fileCount)}).c_str()), this);
    intro->setWordWrap(true);

    // The signal is connected before the member pointers are all set, and check() uses the three
    // fields and the buttons. Setting a text in here would run it on null pointers.
    const auto field = [this](const char* name, int maxLength) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        // Room for a wrong entry, so that it can be marked and said why, not cut silently.
        edit->setMaxLength(maxLength);
        edit->setToolTip(text(kKeep.c_str()));
        connect(edit, &QLineEdit::textChanged, this, &ChosenCodesDialog::check);
        return edit;
    };
    handler = field("handler", 16);
    compression = field("compression", 16);
    bitCount = field("bitCount", 16);
    // addRow makes each label its field's buddy, so the letter after & moves the focus to that
    // field.
    auto* form = new QFormLayout;
    form->addRow(text(Tr("Stream &handler:")), handler);
    form->addRow(text(Tr("&Compression:")), compression);
    form->addRow(text(Tr("&Bit count:")), bitCount);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Qt's own word needs Qt's catalogue, which the system may not have; this one is ours.
    buttons->button(QDialogButtonBox::Cancel)->setText(text(Tr("Cancel")));
    // accept() does not test the fields again; the disabled OK button is what holds back a wrong
    // entry.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // No text has changed yet, so no signal has run this. It must come after the buttons are made,
    // and it leaves OK disabled while the fields are empty.
    check();
}

std::optional<ChosenCodes> ChosenCodesDialog::codes() const {
    // An empty field is one not given: the file keeps what it holds there.
    const auto given = [](const QLineEdit* field) {
        const std::string typed = bytesOf(*field);
        return typed.empty() ? std::nullopt : std::optional<std::string>(typed);
    };
    // The three fields are judged together, so one invalid field withholds the valid ones as well.
    return ChosenCodesOf(given(handler), given(compression), given(bitCount));
}

void ChosenCodesDialog::check() {
    const QString keep = text(kKeep.c_str());
    // Both fields are marked again at each change, whichever one was edited. An empty one passes
    // no text to the rules and gets no problem, since leaving it out is allowed.
    for (QLineEdit* code : {handler, compression}) {
        const std::string typed = bytesOf(*code);
        MarkFieldProblem(
            *code, typed.empty() ? QString() : QString::fromStdString(CodeProblem(typed)), keep);
    }
    const std::string typed = bytesOf(*bitCount);
    MarkFieldProblem(*bitCount,
                     typed.empty() ? QString() : QString::fromStdString(BitCountProblem(typed)),
                     keep);
    // The marks come from CodeProblem and BitCountProblem, but OK depends on codes(), so a rule
    // changed in one place must agree with the other. With all fields empty nothing is marked, yet
    // OK stays disabled.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(codes().has_value());
}

}  // namespace kelmo
