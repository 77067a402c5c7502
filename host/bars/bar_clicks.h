// What a bar writes back: the click events of the i3bar protocol, which i3bar
// and swaybar write to their status command's standard input (a "[", then one
// JSON object per click, separated by commas) and i3blocks to a persistent
// block's (one object a line). Each names the block that was clicked (its
// name and instance) and the button; newsmeter's blocks name the meter as the
// instance (i3bar_format.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// A click event larger than this is no click of a bar; it is skipped.
inline constexpr std::size_t kMaxClickEventBytes = 64 * 1024;

struct BarClick {
    std::string name;
    std::string instance;
    int button = 0;
};

// The click events in a stream read piece by piece, whatever its layout: each
// whole JSON object outside any other is one; what is between them (the "[",
// commas, line breaks) and an object that does not read as JSON are skipped.
class ClickReader {
public:
    // The events that the bytes complete.
    std::vector<BarClick> Take(std::string_view bytes);

private:
    std::string object_;  // the object begun, up to kMaxClickEventBytes
    bool tooLarge_ = false;
    int depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
};

// The click event of one JSON object: its "name" and "instance" when they are
// strings, its "button" when it is a whole number; false when the text is not
// one JSON object.
bool ParseClick(std::string_view json, BarClick& click);

// The newsmeter command that a click of this button runs on the meter it
// clicked ("open", "previous", "next"); null: none.
const char* ClickCommand(int button);

}  // namespace newsmeter
