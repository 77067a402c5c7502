/*
 * Converts text between the plug-in's code page and the code set newsmeter prints in, always by
 * way of UTF-8. A TextCodec holds the plug-in's CodePage and the output's code set name. Text from
 * the plug-in is first made UTF-8 with CodePage::ToUtf8. When the output is UTF-8 it is then only
 * made well formed; otherwise, outside Windows, iconv writes it in the output's code set. On
 * Windows the output is always taken as UTF-8.
 */
#include "host/plugin/text_codec.h"

#include <utility>

#include "text/unicode.h"

#if !defined(_WIN32)
#include <iconv.h>

#include <cerrno>

#include "platform/linux/locale_code_page.h"
#endif

namespace newsmeter {

using vardel::text::CodePage;

namespace {

constexpr char kUtf8[] = "UTF-8";

#if !defined(_WIN32)
using vardel::platform::linux_layer::IsAsciiCodeSet;
using vardel::platform::linux_layer::IsUtf8CodeSet;
using vardel::platform::linux_layer::SameCodeSet;

// UTF-8 into another code set through iconv, transliterating where it can; a
// character it cannot write becomes "?".
std::string FromUtf8Into(const std::string& codeSet, std::string_view utf8) {
    // The "//TRANSLIT" suffix asks iconv to approximate characters the target lacks instead of
    // failing on them.
    const iconv_t cd = iconv_open((codeSet + "//TRANSLIT").c_str(), kUtf8);
    // When no converter can be opened, the UTF-8 text is returned unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string out;
    char buffer[1024];
    std::size_t i = 0;
    while (i < utf8.size()) {
        char* in = const_cast<char*>(utf8.data() + i);
        std::size_t inLeft = utf8.size() - i;
        char* o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        // iconv moves `in` forward and shrinks inLeft, so the consumed input is recomputed from
        // what is left. E2BIG only means the 1024-byte buffer filled up, and the loop simply goes
        // round again.
        i = utf8.size() - inLeft;
        // Any other error means the character could not be converted, so one "?" stands for it and
        // exactly one UTF-8 character is skipped.
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += '?';
            vardel::text::NextUtf8(utf8, i);  // past the character iconv refused
            // Resets the converter's shift state so that the next character starts clean after the
            // skipped one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // The shift back to the initial state, for code sets that have states.
    char* o = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    iconv_close(cd);
    return out;
}
#endif

}  // namespace

TextCodec::TextCodec() : plugin_(CodePage::Windows1252()), output_(kUtf8) {}

TextCodec::TextCodec(CodePage plugin, std::string outputCodeSet)
    : plugin_(std::move(plugin)), output_(std::move(outputCodeSet)) {}

TextCodec TextCodec::OfLocale() {
#if defined(_WIN32)
    return TextCodec();
#else
    const std::string codeSet = vardel::platform::linux_layer::LocaleCodeSet();
    // The plug-in reads the same locale by the same rules.
    CodePage plugin = vardel::platform::linux_layer::CodePageOfCodeSet(codeSet);
    // An ASCII code set (the C and POSIX locales) prints in UTF-8; any other prints in the
    // locale's own code set.
    return TextCodec(std::move(plugin), IsAsciiCodeSet(codeSet) ? kUtf8 : codeSet);
#endif
}

std::string TextCodec::ArgumentToPlugin(std::string_view argument) const {
    // A single-byte locale's code set is the plug-in's code page.
    return OutputIsUtf8() ? plugin_.FromUtf8(argument) : std::string(argument);
}

bool TextCodec::OutputIsUtf8() const {
#if defined(_WIN32)
    return true;
#else
    return IsUtf8CodeSet(output_);
#endif
}

std::string TextCodec::PluginToOutput(std::string_view text) const {
    if (OutputIsUtf8()) return plugin_.ToUtf8(text);
#if !defined(_WIN32)
    // The same single-byte code set on both sides skips the round trip through UTF-8 and iconv.
    if (plugin_.GetKind() == CodePage::Kind::SingleByte && SameCodeSet(plugin_.Name(), output_))
        return std::string(text);
#endif
    return Utf8ToOutput(plugin_.ToUtf8(text));
}

std::string TextCodec::PluginToUtf8(std::string_view text) const { return plugin_.ToUtf8(text); }

std::string TextCodec::Utf8ToOutput(std::string_view utf8) const {
    if (OutputIsUtf8()) return vardel::text::WellFormedUtf8(utf8);
#if defined(_WIN32)
    return std::string(utf8);
#else
    return FromUtf8Into(output_, utf8);
#endif
}

}  // namespace newsmeter
