#include "core/i18n/Translation.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "core/i18n/MessageCatalogue.h"
#include "core/system/Environment.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

constexpr const char* kDomain = "kelmo";

// The loaded catalogues. Each one is kept to the end of the process, so that a text handed
// out stays valid when another language is loaded later (the tests switch languages); the
// state itself is never destroyed, so no text dies during the process's exit either.
struct Translations {
    std::mutex mutex;
    std::deque<MessageCatalogue> kept;
    std::atomic<const MessageCatalogue*> current{nullptr};
    std::atomic<bool> chosen{false};
    Language language = Language::English;  // guarded by mutex
};

Translations& state() {
    static Translations* translations = new Translations;
    return *translations;
}

bool isCLocale(std::string_view locale) {
    for (std::string_view c : {std::string_view("C"), std::string_view("POSIX")}) {
        if (locale == c || (locale.starts_with(c) && locale[c.size()] == '.')) {
            return true;
        }
    }
    return false;
}

const char* folderName(Language language) {
    switch (language) {
        case Language::Japanese:
            return "ja";
        case Language::English:
            break;
    }
    return nullptr;
}

// Loads and installs the catalogue for `language`; the caller holds the mutex.
void install(Translations& translations, const std::string& localeDir, Language language) {
    const MessageCatalogue* catalogue = nullptr;
    if (const char* folder = folderName(language)) {
        const std::string path = JoinPath(JoinPath(JoinPath(localeDir, folder), "LC_MESSAGES"),
                                          std::string(kDomain) + ".mo");
        if (std::optional<MessageCatalogue> loaded = MessageCatalogue::Load(path)) {
            translations.kept.push_back(std::move(*loaded));
            catalogue = &translations.kept.back();
        }
    }
    translations.language = catalogue != nullptr ? language : Language::English;
    translations.current.store(catalogue, std::memory_order_release);
    translations.chosen.store(true, std::memory_order_release);
}

const MessageCatalogue* currentCatalogue() {
    Translations& translations = state();
    if (!translations.chosen.load(std::memory_order_acquire)) {
        const std::lock_guard lock(translations.mutex);
        if (!translations.chosen.load(std::memory_order_relaxed)) {
            install(translations, DefaultLocaleDir(),
                    ChooseLanguage(LocaleEnvironment::FromProcess()));
        }
    }
    return translations.current.load(std::memory_order_acquire);
}

}  // namespace

LocaleEnvironment LocaleEnvironment::FromProcess() {
    LocaleEnvironment environment{EnvironmentValue("LANGUAGE"), EnvironmentValue("LC_ALL"),
                                  EnvironmentValue("LC_MESSAGES"), EnvironmentValue("LANG")};
    // Where the system keeps the user's language apart from the variables (Windows), it
    // counts when none of them is set, as gettext's own rule there has it.
    if (environment.lcAll.empty() && environment.lcMessages.empty() && environment.lang.empty()) {
        environment.lang = UserInterfaceLanguage();
    }
    return environment;
}

Language ChooseLanguage(const LocaleEnvironment& environment) {
    std::string_view locale;
    for (const std::string* value :
         {&environment.lcAll, &environment.lcMessages, &environment.lang}) {
        if (!value->empty()) {
            locale = *value;
            break;
        }
    }
    // gettext ignores LANGUAGE in the C locale: a program run with LC_ALL=C must give the
    // same output whatever else is set. A codeset (C.UTF-8, the default of many containers)
    // does not make it a language.
    if (locale.empty() || isCLocale(locale)) {
        return Language::English;
    }
    const std::string_view deciding =
        environment.language.empty() ? locale : std::string_view(environment.language);
    return deciding.starts_with("ja") ? Language::Japanese : Language::English;
}

std::string DefaultLocaleDir() {
    const std::string executable = ExecutablePath();
#ifdef KELMO_BUILD_DIR
    // Programs and tests run from the build tree use the catalogues the build compiled.
    if (!executable.empty() && IsInsideFolder(executable, KELMO_BUILD_DIR)) {
        return JoinPath(KELMO_BUILD_DIR, "locale");
    }
#endif
    if (executable.empty()) {
        return {};
    }
    return JoinPath(FolderOf(executable), KELMO_LOCALEDIR_FROM_BINDIR);
}

void InitTranslations(const std::string& localeDir) {
    InitTranslations(localeDir, ChooseLanguage(LocaleEnvironment::FromProcess()));
}

void InitTranslations(const std::string& localeDir, Language language) {
    Translations& translations = state();
    const std::lock_guard lock(translations.mutex);
    install(translations, localeDir, language);
}

Language CurrentLanguage() {
    currentCatalogue();
    Translations& translations = state();
    const std::lock_guard lock(translations.mutex);
    return translations.language;
}

const char* Tr(const char* msgid) {
    const MessageCatalogue* catalogue = currentCatalogue();
    if (catalogue == nullptr || msgid == nullptr) {
        return msgid;
    }
    const char* text = catalogue->find(msgid);
    return text != nullptr ? text : msgid;
}

std::string Tr(std::string_view msgid) {
    const MessageCatalogue* catalogue = currentCatalogue();
    const char* text = catalogue != nullptr ? catalogue->find(msgid) : nullptr;
    return text != nullptr ? std::string(text) : std::string(msgid);
}

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string text;
    std::size_t next = 0;  // the argument a plain "%s" takes
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        text.append(format.substr(i, percent - i));
        if (percent == std::string_view::npos) {
            break;
        }
        i = percent + 1;
        if (i < format.size() && format[i] == '%') {
            text.push_back('%');
            ++i;
            continue;
        }
        // "%N$" names the argument; N has at most two digits here.
        std::size_t index = next;
        std::size_t j = i;
        std::size_t number = 0;
        while (j < format.size() && j - i < 2 && format[j] >= '0' && format[j] <= '9') {
            number = number * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        const bool positional = j > i && j < format.size() && format[j] == '$' && number > 0;
        if (positional) {
            index = number - 1;
            j += 1;
        } else {
            j = i;
        }
        if (j < format.size() && (format[j] == 's' || format[j] == 'd')) {
            if (index < args.size()) {
                text.append(*(args.begin() + index));
            }
            if (!positional) {
                ++next;
            }
            i = j + 1;
            continue;
        }
        text.push_back('%');  // not a directive this formatter knows: kept as written
    }
    return text;
}

}  // namespace kelmo
