/*
 * Renders the --scroll marquee. MarqueeAt turns the clock and an anchor into the item and loop
 * column where the window starts, and the wait until it moves. MarqueeWindow cuts that many
 * display columns out of the looped text, counting by grapheme clusters. PaddedToColumns fills a
 * narrower text out to the window's width.
 */
#include "host/bars/marquee.h"

#include "host/bars/text_width.h"

namespace newsmeter {

std::string MarqueeWindow(std::string_view loop, std::size_t from, std::size_t columns) {
    if (columns == 0) return {};
    const std::vector<TextCluster> clusters = GraphemeClusters(loop);
    std::size_t loopColumns = 0;
    for (const TextCluster& cluster : clusters) loopColumns += cluster.columns;
    if (loopColumns == 0) return std::string(columns, ' ');
    // from counts round the loop: in a text of 10 columns, from 23 starts at column 3.
    from %= loopColumns;
    // The cluster the window starts in.
    std::size_t first = 0, at = 0;
    while (at + clusters[first].columns <= from) at += clusters[first++].columns;
    std::string window;
    std::size_t filled = 0;
    // Example: cluster widths [1, 2, 1] and from 2 stop the scan at the wide cluster with at 1, so
    // one blank stands for its right half and the window goes on from the third cluster.
    if (at < from) {
        // A wide cluster begun left of the window: its columns inside as blanks.
        filled = at + clusters[first].columns - from;
        window.assign(filled, ' ');
        first = (first + 1) % clusters.size();
    }
    for (std::size_t i = first; filled < columns; i = (i + 1) % clusters.size()) {
        const TextCluster& cluster = clusters[i];
        // A cluster that would pass the right edge is never split: its columns inside become
        // blanks, so the window is exactly columns wide.
        if (filled + cluster.columns > columns) {
            window.append(columns - filled, ' ');
            break;
        }
        window.append(loop.substr(cluster.start, cluster.size));
        filled += cluster.columns;
    }
    return window;
}

std::string PaddedToColumns(std::string_view utf8, std::size_t columns) {
    const std::size_t width = DisplayColumns(utf8);
    return std::string(utf8) + std::string(width < columns ? columns - width : 0, ' ');
}

MarqueePlace MarqueeAt(const std::vector<std::size_t>& itemColumns, std::int64_t nowMs, std::int64_t anchorMs,
                       std::int64_t anchorItem) {
    const auto count = static_cast<std::int64_t>(itemColumns.size());
    const auto stay = [&](std::int64_t item) {
        return kMarqueeRestMs + static_cast<std::int64_t>(itemColumns[static_cast<std::size_t>(item)]) * kMarqueeStepMs;
    };
    std::int64_t round = 0;
    for (std::int64_t item = 0; item < count; ++item) round += stay(item);
    // Before the anchor (a clock set back) the window waits at the anchor's item.
    std::int64_t left = nowMs > anchorMs ? (nowMs - anchorMs) % round : 0;
    // A negative or too large anchor item wraps: -1 of three items is item 2. The modulo needs at
    // least one item.
    std::int64_t item = (anchorItem % count + count) % count;
    while (left >= stay(item)) {
        left -= stay(item);
        item = (item + 1) % count;
    }
    MarqueePlace place;
    place.item = static_cast<std::size_t>(item);
    // The column counts from item 0's start, not from the anchor's.
    for (std::int64_t before = 0; before < item; ++before) place.column += itemColumns[static_cast<std::size_t>(before)];
    // Example: widths [4, 6] stay 3000 and 3500 ms, a round of 6500; 9000 ms after an anchor at
    // item 0, left is 2500: item 0 moving 500 ms, so column 2 and 250 ms to the next step.
    if (left < kMarqueeRestMs) {
        place.msToNextStep = kMarqueeRestMs - left;
    } else {
        const std::int64_t moving = left - kMarqueeRestMs;
        place.column += static_cast<std::size_t>(moving / kMarqueeStepMs);
        place.msToNextStep = kMarqueeStepMs - moving % kMarqueeStepMs;
    }
    return place;
}

}  // namespace newsmeter
