#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Every user-visible text of the program is written in English in the code and translated
// at run time from the gettext catalogues compiled from po/*.po (domain "kelmo", installed
// as share/locale/<language>/LC_MESSAGES/kelmo.mo). xgettext finds the texts by two
// keywords (scripts/update-po.sh):
//   Tr("text")  translates where the text is used;
//   N_("text")  only marks a text for the catalogue, for a constant that is translated
//               later (wrap it in TranslatableText, or pass it to Tr).
// A text with arguments is a printf-like format ("%s", "%d", "%1$s") filled in by
// FormatText after translation, so that a translation may move the arguments.
#define N_(msgid) msgid

namespace kelmo {

enum class Language {
    English,   // the texts as written in the code
    Japanese,  // po/ja.po
};

// The locale variables that decide the language, as the environment holds them (an unset
// variable is empty).
struct LocaleEnvironment {
    std::string language;    // LANGUAGE
    std::string lcAll;       // LC_ALL
    std::string lcMessages;  // LC_MESSAGES
    std::string lang;        // LANG

    static LocaleEnvironment FromProcess();
};

// The language the environment asks for, by the rule gettext uses to pick a catalogue,
// decided from the variables alone:
//   1. The locale is the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
//   2. When there is none, or it is the C or POSIX locale ("C", "POSIX", or either with a
//      codeset such as "C.UTF-8"), the texts are English and LANGUAGE is not looked at.
//   3. Otherwise LANGUAGE, when set and not empty, decides; else the locale does.
//   4. The deciding value asks for Japanese when it starts with "ja" ("ja", "ja_JP.UTF-8",
//      "ja:en", "japanese"); anything else gives English. LANGUAGE's list is not searched
//      further: "de:ja" is English, since the program has no German.
Language ChooseLanguage(const LocaleEnvironment& environment);

// The folder that holds the catalogues (<folder>/<language>/LC_MESSAGES/kelmo.mo): for an
// executable inside the build tree, the build tree's "locale" folder, where the build puts
// them; otherwise the installed share/locale, found relative to the executable's folder as
// the install lays them out, so that an installed tree can be moved as a whole.
std::string DefaultLocaleDir();

// Chooses the language from the process's environment (ChooseLanguage) and loads its
// catalogue from `localeDir`. When the catalogue is missing or damaged, the texts stay
// English. Texts translated before keep pointing at valid memory.
//
// Tr() does this by itself on first use with DefaultLocaleDir(), so calling it is needed
// only for another folder; call it from main before other threads start.
//
// The catalogue is chosen here rather than by setlocale() and the C library's gettext: the
// C library ignores every catalogue when the user's locale is not installed (setlocale
// fails and leaves "C"), and making it use one anyway (setting LC_MESSAGES and LANGUAGE)
// would also switch the language of the system's own error texts, which the program shows
// as they are. Reading the catalogue directly keeps the program's texts and the system's
// apart: the program follows the variables, the system follows its locale.
void InitTranslations(const std::string& localeDir);
// The same for a given language (the tests use it).
void InitTranslations(const std::string& localeDir, Language language);

// The language of the texts Tr() gives now.
Language CurrentLanguage();

// The translation of `msgid` into the current language, or `msgid` itself. The result
// lives as long as the process (or, for `msgid` itself, as long as the caller's string).
const char* Tr(const char* msgid);
std::string Tr(std::string_view msgid);

// `format` with each "%s" or "%d" replaced by the next argument and each "%N$s" or "%N$d"
// by argument N (from 1); "%%" is "%". Arguments are inserted as they are and never read as
// formats. A directive without its argument becomes empty; any other "%" stays as it is.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace kelmo
