/*
 * Reads, checks and applies the keys by which a meter picks its items itself: Include, Exclude and
 * Merge, each with an optional number, plus MaxAge and Unread. ReadSelectionSettings gathers them
 * from the meter's section. SelectionProblems and PlatformSelectionProblem say what is wrong with
 * them, and MakeSelection turns settings without problems into a MeterSelection. SelectionKeys
 * builds key and value pairs the other way, from values given as lists.
 */
#include "host/meters/meter_selection.h"

#include <algorithm>

#include "config/profile_text.h"
#include "host/files/site_list_file.h"
#include "host/meters/feed_dates.h"
#include "host/plugin/text_codec.h"

namespace newsmeter {
namespace {

enum class Kind { None, Include, Exclude, Merge, MaxAge, Unread };

// "include", "Include2", "EXCLUDE10": the kind of key, by its name and an
// optional number after it.
Kind KindOfKey(std::string_view key) {
    struct Name {
        const char* name;
        Kind kind;
        bool numbered;
    };
    // Only Include, Exclude and Merge take a number: "Include2" and "EXCLUDE10" match, while
    // "MaxAge2" and "includes" do not.
    static const Name kNames[] = {{"include", Kind::Include, true},
                                  {"exclude", Kind::Exclude, true},
                                  {"merge", Kind::Merge, true},
                                  {"maxage", Kind::MaxAge, false},
                                  {"unread", Kind::Unread, false}};
    for (const Name& name : kNames) {
        const std::string_view word(name.name);
        if (key.size() < word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            // The name is compared letter by letter over its own length, without regard to case;
            // the rest of the key is judged afterwards.
            const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
            same = c == word[i];
        }
        if (!same) continue;
        const std::string_view rest = key.substr(word.size());
        if (rest.empty()) return name.kind;
        if (name.numbered && rest.find_first_not_of("0123456789") == std::string_view::npos) return name.kind;
    }
    return Kind::None;
}

std::string TrimmedKey(std::string_view line) {
    // Only blanks and tabs at the end are cut, so a key with a blank before it keeps that blank
    // and matches no kind.
    std::string_view key = line.substr(0, line.find('='));
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    return std::string(key);
}

}  // namespace

bool IsSelectionKey(std::string_view key) { return KindOfKey(key) != Kind::None; }

SelectionSettings ReadSelectionSettings(const ProfileIndex& profile, const std::string& meter) {
    SelectionSettings settings;
    for (const std::string& line : profile.ReadSection(meter)) {
        if (line.find('=') == std::string::npos) continue;
        const std::string key = TrimmedKey(line);
        const Kind kind = KindOfKey(key);
        // The value as the profile reader gives it (quotes removed), for the
        // first of two equal keys.
        const std::string value = profile.ReadString(meter, key, "", kWholeValue);
        // A key with an empty value counts as absent. Because the value is read by key, a key
        // written twice adds the first one's value again for Include, Exclude and Merge, while
        // MaxAge and Unread keep only their first.
        if (kind == Kind::None || value.empty()) continue;
        switch (kind) {
            case Kind::Include: settings.include.push_back({key, value}); break;
            case Kind::Exclude: settings.exclude.push_back({key, value}); break;
            case Kind::Merge: settings.merge.push_back({key, value}); break;
            case Kind::MaxAge:
                if (!settings.maxAge) settings.maxAge = KeyValue{key, value};
                break;
            case Kind::Unread:
                if (!settings.unread) settings.unread = KeyValue{key, value};
                break;
            case Kind::None: break;
        }
    }
    return settings;
}

std::vector<KeyValue> SelectionKeys(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
                                    const std::string& maxAge, const std::vector<std::string>& merge,
                                    bool unreadOnly) {
    std::vector<KeyValue> keys;
    // Each list is numbered from 1 under its own name, its values passed through
    // ProfileTextAsWritten, so include {"a", "b"} gives Include1 and Include2.
    const auto add = [&](const char* key, const std::vector<std::string>& values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            keys.push_back({key + std::to_string(i + 1), vardel::config::ProfileTextAsWritten(values[i])});
    };
    add("Include", include);
    add("Exclude", exclude);
    // MaxAge goes as given, and Unread only as 1 when asked for. The pairs come in the order
    // Include, Exclude, MaxAge, Merge, Unread.
    if (!maxAge.empty()) keys.push_back({"MaxAge", maxAge});
    add("Merge", merge);
    if (unreadOnly) keys.push_back({"Unread", "1"});
    return keys;
}

std::vector<SelectionProblem> SelectionProblems(const SelectionSettings& settings, const TextCodec& codec) {
    std::vector<SelectionProblem> problems;
    if (!settings.include.empty() || !settings.exclude.empty()) {
        // When the filter cannot work at all, one problem stands for all expressions, under the
        // first Include key (or the first Exclude key when there is none), and no expression is
        // checked.
        const std::string unavailable = FilterUnavailable();
        if (!unavailable.empty()) {
            const KeyValue& first = settings.include.empty() ? settings.exclude.front() : settings.include.front();
            problems.push_back({first.key, unavailable +
                                               ": the meter shows nothing until its Include and Exclude keys are "
                                               "gone"});
        } else {
            for (const auto* expressions : {&settings.include, &settings.exclude}) {
                for (const KeyValue& expression : *expressions) {
                    std::string why;
                    // Expressions are checked in UTF-8, the form in which MakeSelection hands them
                    // to the filter.
                    const std::string utf8 = codec.PluginToUtf8(expression.value);
                    if (!CheckExpression(utf8, why))
                        problems.push_back({expression.key, "\"" + utf8 + "\" is no regular expression: " + why});
                }
            }
        }
    }
    // MaxAge must be a duration that DurationSeconds reads; Merge values are not checked here.
    if (settings.maxAge && !DurationSeconds(settings.maxAge->value))
        problems.push_back({settings.maxAge->key, settings.maxAge->key + "=" + codec.PluginToUtf8(settings.maxAge->value) +
                                                      " is no duration: a number and s, m, h, d or w (\"90m\", "
                                                      "\"24h\", \"7d\")"});
    // Only exactly "1" or "0" passes; any other text, "yes" say, is a problem.
    if (settings.unread && settings.unread->value != "1" && settings.unread->value != "0")
        problems.push_back({settings.unread->key, settings.unread->key + "=" + codec.PluginToUtf8(settings.unread->value) +
                                                      " is neither 1 (only unread items) nor 0"});
    return problems;
}

std::optional<SelectionProblem> PlatformSelectionProblem(const SelectionSettings& settings) {
#if defined(_WIN32)
    // On Windows any selection key gives a single problem, under the first key in the order
    // Include, Exclude, MaxAge, Merge, Unread.
    if (settings.Any()) {
        const KeyValue& first = !settings.include.empty()   ? settings.include.front()
                                : !settings.exclude.empty() ? settings.exclude.front()
                                : settings.maxAge           ? *settings.maxAge
                                : !settings.merge.empty()   ? settings.merge.front()
                                                            : *settings.unread;
        return SelectionProblem{first.key, "newsmeter for Windows picks no items itself: the meter shows nothing "
                                           "until its Include, Exclude, MaxAge, Merge and Unread keys are gone"};
    }
#else
    (void)settings;
#endif
    // Elsewhere there is no platform problem.
    return std::nullopt;
}

bool MakeSelection(const SelectionSettings& settings, const std::string& ownSite, const TextCodec& codec,
                   MeterSelection& selection, std::string& error) {
    // The first problem's text becomes the error, and nothing in selection is set.
    const std::vector<SelectionProblem> problems = SelectionProblems(settings, codec);
    if (!problems.empty()) {
        error = problems.front().text;
        return false;
    }
    std::vector<std::string> include, exclude;
    for (const KeyValue& e : settings.include) include.push_back(codec.PluginToUtf8(e.value));
    for (const KeyValue& e : settings.exclude) exclude.push_back(codec.PluginToUtf8(e.value));
    if (!selection.filter.Make(include, exclude, error)) return false;
    // maxAgeSeconds changes only when MaxAge is given.
    if (settings.maxAge) selection.maxAgeSeconds = DurationSeconds(settings.maxAge->value);
    selection.unreadOnly = settings.UnreadOnly();
    // Each merged site once, and never the meter's own.
    std::vector<std::string> keys{SiteMatchKey(ownSite)};
    for (const KeyValue& site : settings.merge) {
        const std::string key = SiteMatchKey(site.value);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        // The site is kept as written, not as its match key.
        selection.mergeSites.push_back(site.value);
    }
    return true;
}

}  // namespace newsmeter
