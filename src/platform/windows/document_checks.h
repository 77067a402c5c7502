// What the Windows layer checks of a feed around its components, which take any
// size and shape and cannot be told the limits of platform/feed_limits.h: a file
// and a text are scanned before the component parses them (MarkupLimits with the
// document type counted), a document the component fetched and parsed itself
// is scanned as the component writes it out, and refused if it passes a limit.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <string_view>

namespace vardel::platform::windows_layer {

struct DocumentCheck {
    enum class Verdict { Within, TooLarge, Refused };
    Verdict verdict = Verdict::Within;
    std::string refusal;  // for Refused: the sentence, as MarkupLimits gives it
};

// A local file before LOAD: its size, then its markup. Within when the file
// cannot be read: the component then says why.
DocumentCheck CheckFile(const std::wstring& path);

// A text (in the ANSI code page) before LOADXML: its markup.
DocumentCheck CheckText(std::string_view text);

// A document the component has parsed: SAVE into a stream that counts and scans
// what it is given, and stops at the first limit passed. Within when the
// component cannot save to a stream.
DocumentCheck CheckParsedDocument(IDispatch* document);

// Why a local file did not load, for a component that gives no reason (Wine's
// gives "error" for all): it is missing, cannot be read, or is not well-formed.
std::string FileFailureReason(const std::wstring& path);

}  // namespace vardel::platform::windows_layer
