/*
 * Checks how a language is picked from environment values, how message texts are filled in, and
 * how a binary .mo catalogue is read. The first two tests are tables run through one function
 * each. The catalogue tests build an image in memory, parse it, look texts up, and then damage one
 * field at a time. The last group goes through InitTranslations, whose choice of language holds
 * for the whole process, so its fixture sets it again after each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/avi/FourCC.h"
#include "core/i18n/MessageCaptions.h"
#include "core/i18n/MessageCatalogue.h"
#include "core/i18n/Translation.h"
#include "core/settings/CodeRules.h"

namespace {

using kelmo::Language;

// The language rule, variable by variable: which one decides, and when LANGUAGE counts.
TEST(LanguageRule, FollowsTheVariablesInGettextOrder) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    const Language ja = Language::Japanese;
    const Language en = Language::English;
    const Case cases[] = {
        {"", "", "", "", en},  // nothing set: the C locale
        {"", "", "", "ja_JP.UTF-8", ja},
        {"", "", "", "ja", ja},
        {"", "", "", "ja_JP.eucJP", ja},
        {"", "", "", "en_US.UTF-8", en},
        {"", "", "", "C.UTF-8", en},
        {"", "", "ja_JP.UTF-8", "en_US.UTF-8", ja},  // LC_MESSAGES before LANG
        {"", "", "en_US.UTF-8", "ja_JP.UTF-8", en},
        {"", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP", en},  // LC_ALL before both
        {"", "ja_JP.UTF-8", "en_US.UTF-8", "C", ja},
        {"", "C", "", "ja_JP.UTF-8", en},   // LC_ALL=C wins
        {"ja", "", "", "en_US.UTF-8", ja},  // LANGUAGE before the locale
        {"ja:en", "", "", "de_DE.UTF-8", ja},
        {"en", "", "", "ja_JP.UTF-8", en},
        {"de:ja", "", "", "en_US.UTF-8", en},  // only its first entry counts
        {"ja", "", "", "", en},                // ignored in the C locale...
        {"ja", "C", "", "ja_JP.UTF-8", en},
        {"ja", "POSIX", "", "", en},
        {"ja", "", "", "C.UTF-8", en},  // ...with a codeset too
        {"ja", "", "", "POSIX.UTF-8", en},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LANGUAGE=") + c.language + " LC_ALL=" + c.lcAll +
                     " LC_MESSAGES=" + c.lcMessages + " LANG=" + c.lang);
        // The four values are plain strings in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. Two
        // of them swapped would still compile, so a change of order must be made in the table, the
        // trace and this call together.
        EXPECT_EQ(kelmo::ChooseLanguage({c.language, c.lcAll, c.lcMessages, c.lang}), c.expected);
    }
}

TEST(FormatText, FillsDirectivesAndNothingElse) {
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {"FourCC\"%s\"は", {"H264"}, "FourCC\"H264\"は"},
        {"I/O error (%d)", {"5"}, "I/O error (5)"},
        {"%s -> %s", {"a", "b"}, "a -> b"},
        {"%2$s, %1$s", {"a", "b"}, "b, a"},  // a translation may reorder
        {"%1$s %s", {"a", "b"}, "a a"},      // a numbered one does not advance the others
        {"100%% %s", {"x"}, "100% x"},
        {"%s %s", {"only"}, "only "},  // a missing argument is empty, never read past
        {"%9$s", {"a"}, ""},
        {"%s", {"%s%d%%"}, "%s%d%%"},  // arguments are not formats
        {"50% off, %x, %", {}, "50% off, %x, %"},
        {"%0$s", {"a"}, "%0$s"},
        {"", {"a"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string text;
        // A braced argument list has its length fixed at compile time, so each number of arguments
        // needs its own call. The last branch passes exactly two: a case with three would lose its
        // third without a failure saying so.
        switch (c.args.size()) {
            case 0:
                text = kelmo::FormatText(c.format, {});
                break;
            case 1:
                text = kelmo::FormatText(c.format, {c.args[0]});
                break;
            default:
                text = kelmo::FormatText(c.format, {c.args[0], c.args[1]});
                break;
        }
        EXPECT_EQ(text, c.expected);
    }
}

// A .mo file built by hand, in either byte order, so that each field can be damaged.
class MoFile {
public:
    // Lays the image out as seven header words (28 bytes), two tables of 8 bytes per message, then
    // the strings. With two messages the originals table is at 28, the translations at 28 + 16 =
    // 44 and the strings at 28 + 32 = 60.
    explicit MoFile(std::vector<std::pair<std::string, std::string>> messages,
                    bool bigEndian = false)
        : bigEndian_(bigEndian) {
        const std::uint32_t count = static_cast<std::uint32_t>(messages.size());
        // The magic number is written in the same byte order as every other word, which is how a
        // reader can tell that order from the first four bytes.
        put(0x950412DE);
        put(0);               // revision
        put(count);           // messages
        put(28);              // originals table
        put(28 + 8 * count);  // translations table
        put(0);               // no hash table
        put(28 + 16 * count);
        std::string strings;
        const std::uint32_t stringsAt = 28 + 16 * count;
        // Each string takes two words, its length and its offset in the file, so a message with
        // its translation takes four.
        std::vector<std::uint32_t> table(4 * count);
        for (std::uint32_t i = 0; i < count; ++i) {
            for (int side = 0; side < 2; ++side) {
                const std::string& s = side == 0 ? messages[i].first : messages[i].second;
                // Originals fill the first half of the table and translations the second. With two
                // messages, the second one (i = 1) has its original at word 2 and its translation
                // at word 2 * (2 + 1) = 6, which is byte 28 + 24 = 52.
                const std::uint32_t slot = side == 0 ? 2 * i : 2 * (count + i);
                // The length leaves out the closing NUL but counts one inside the string, as a
                // plural entry has between its two forms.
                table[slot] = static_cast<std::uint32_t>(s.size());
                // Must be taken before the string is appended, while the size of `strings` is
                // still the place where this one will start.
                table[slot + 1] = stringsAt + static_cast<std::uint32_t>(strings.size());
                strings += s;
                strings.push_back('\0');
            }
        }
        for (std::uint32_t word : table) {
            put(word);
        }
        bytes += strings;
    }

    // Overwrites four bytes that must already be there; it never makes the image longer.
    // 0x950412DE becomes DE 12 04 95 in little-endian order and 95 04 12 DE in big-endian order.
    void putAt(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian_ ? 24 - 8 * i : 8 * i;
            bytes[offset + static_cast<std::size_t>(i)] =
                static_cast<char>((value >> shift) & 0xFF);
        }
    }

    // Open to the tests, which parse it and also cut or change it directly.
    std::string bytes;

private:
    void put(std::uint32_t value) {
        bytes.append(4, '\0');
        putAt(bytes.size() - 4, value);
    }

    // Set before the constructor's body runs, because the first put() there already depends on it.
    bool bigEndian_;
};

// The translation of the empty msgid, where a catalogue states its charset; the damage test below
// changes the charset in it.
const std::string kHeader = "Content-Type: text/plain; charset=UTF-8\n";

TEST(MessageCatalogue, FindsTranslationsInBothByteOrders) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // Not in msgid order: the reader sorts for itself.
        const MoFile mo({{"", kHeader},
                         {"Warning", "警告"},
                         {"Error", "エラー"},
                         {std::string("%d file\0%d files", 16), "%d 個"},
                         {"Untranslated", ""}},
                        bigEndian);
        const auto catalogue = kelmo::MessageCatalogue::Parse(mo.bytes);
        ASSERT_TRUE(catalogue);
        // Five entries go in and three count: the header and the entry with an empty translation
        // are left out.
        EXPECT_EQ(catalogue->size(), 3U);
        EXPECT_STREQ(catalogue->find("Warning"), "警告");
        EXPECT_STREQ(catalogue->find("Error"), "エラー");
        EXPECT_STREQ(catalogue->find("%d file"), "%d 個");  // a plural entry, by its singular
        EXPECT_EQ(catalogue->find("Untranslated"), nullptr);
        EXPECT_EQ(catalogue->find(""), nullptr);  // the header is not a message
        // One key shorter and one longer than "Warning": a lookup must match the whole msgid, not
        // a prefix.
        EXPECT_EQ(catalogue->find("Warn"), nullptr);
        EXPECT_EQ(catalogue->find("Warnings"), nullptr);
    }
}

TEST(MessageCatalogue, RefusesADamagedFileAsAWhole) {
    const MoFile good({{"", kHeader}, {"Warning", "警告"}});
    // Shows that the undamaged image parses, so that a refusal below comes from the damage and not
    // from the builder.
    ASSERT_TRUE(kelmo::MessageCatalogue::Parse(good.bytes));
    // Offsets in `good`: header words at 0..27, originals table at 28, translations at 44,
    // strings from 60 on.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*damage)(MoFile&);
    };
    // Several values are picked so that 32-bit arithmetic would wrap into range: 0x20000000
    // messages of 8 bytes come to 2^32, which wraps to 0, and so does a 16-byte table at
    // 0xFFFFFFF0. In the string cases, 36 + 4 is the offset word of the original "Warning" and 44
    // + 8 the length word of its translation.
    const Case cases[] = {
        {"shorter than the header", [](MoFile& m) { m.bytes.resize(27); }},
        {"bad magic", [](MoFile& m) { m.putAt(0, 0x12345678); }},
        {"unknown major revision", [](MoFile& m) { m.putAt(4, 0x00020000); }},
        {"message count past the file", [](MoFile& m) { m.putAt(8, 0x20000000); }},
        {"originals table past the file", [](MoFile& m) { m.putAt(12, 0xFFFFFFF0); }},
        {"translations table past the file", [](MoFile& m) { m.putAt(16, 0x7FFFFFFF); }},
        {"string past the file", [](MoFile& m) { m.putAt(36 + 4, 0xFFFFFFFF); }},
        {"string length past the file", [](MoFile& m) { m.putAt(44 + 8, 0xFFFFFFF0); }},
        {"string without its NUL", [](MoFile& m) { m.bytes.back() = 'x'; }},
        {"charset other than UTF-8",
         [](MoFile& m) {
             const std::size_t at = m.bytes.find("UTF-8");
             // The replacement is also five bytes long, so lengths and offsets stay right and the
             // charset is the one thing wrong.
             m.bytes.replace(at, 5, "EUC-J");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not add up.
        MoFile damaged = good;
        c.damage(damaged);
        EXPECT_FALSE(kelmo::MessageCatalogue::Parse(damaged.bytes));
    }
}

TEST(MessageCatalogue, LoadRefusesWhatIsNotACatalogueFile) {
    EXPECT_FALSE(kelmo::MessageCatalogue::Load("/nonexistent/kelmo.mo"));
    EXPECT_FALSE(kelmo::MessageCatalogue::Load("/"));  // a folder
    EXPECT_FALSE(kelmo::MessageCatalogue::Load("/dev/null"));
}

// The catalogue the build compiled from po/ja.po, through the functions the program uses.
class BuiltCatalogue : public testing::Test {
protected:
    // Runs after a failed assertion too, so a test that stops halfway does not leave its language
    // to the next one.
    void TearDown() override { kelmo::InitTranslations(kelmo::DefaultLocaleDir()); }
};

TEST_F(BuiltCatalogue, GivesTheProgramsJapaneseTextsExactly) {
    kelmo::InitTranslations(kelmo::DefaultLocaleDir(), Language::Japanese);
    // Stops here if the catalogue was not loaded: InitTranslations then falls back to English, and
    // each text below would fail for that one reason.
    ASSERT_EQ(kelmo::CurrentLanguage(), Language::Japanese);
    // The same names give English in the next test, so the captions follow the language current
    // when they are used.
    EXPECT_EQ(kelmo::captions::kWarning, "警告");
    EXPECT_EQ(kelmo::captions::kError, "エラー");
    EXPECT_EQ(kelmo::captions::kInformation, "情報");
    EXPECT_EQ(kelmo::UnrecognisedFourCCMessage(kelmo::FourCCOf("H264")),
              "FourCC\"H264\"は処理できないデータです。DivX系やXviD系のデータならば対応したいのでご"
              "連絡ください。");
    EXPECT_STREQ(kelmo::FileError(7, "x").what(), "I/O エラー (7)");
    EXPECT_EQ(kelmo::BitCountProblem("abc"), "\"abc\" は 1 から 255 までの整数ではありません");
}

TEST_F(BuiltCatalogue, EnglishIsTheTextsAsWritten) {
    kelmo::InitTranslations(kelmo::DefaultLocaleDir(), Language::English);
    EXPECT_EQ(kelmo::captions::kWarning, "Warning");
    EXPECT_EQ(kelmo::UnrecognisedFourCCMessage(kelmo::FourCCOf("H264")),
              "FourCC \"H264\" cannot be processed. If it is DivX or XviD data, please let us "
              "know.");
    // This code has a text of its own, while 7 falls to the general one that shows the number. The
    // second argument does not appear in either.
    EXPECT_STREQ(kelmo::FileError(kelmo::FileError::kFileNotFound, "x").what(), "File not found");
    EXPECT_STREQ(kelmo::FileError(7, "x").what(), "I/O error (7)");
    EXPECT_EQ(kelmo::BitCountProblem("abc"), "\"abc\" is not a whole number from 1 to 255");
}

TEST_F(BuiltCatalogue, AMissingCatalogueLeavesEnglishAndEarlierTextsStayValid) {
    kelmo::InitTranslations(kelmo::DefaultLocaleDir(), Language::Japanese);
    // Keeps the pointer itself, not a copy of the text, so that the last check reads the old
    // catalogue's memory after the language has changed.
    const char* earlier = kelmo::Tr("Warning");
    kelmo::InitTranslations("/nonexistent", Language::Japanese);
    EXPECT_EQ(kelmo::CurrentLanguage(), Language::English);
    EXPECT_STREQ(kelmo::Tr("Warning"), "Warning");
    EXPECT_STREQ(earlier, "警告");  // the catalogue it came from is still there
}

}  // namespace
