// The dates of a feed's items and the durations of a meter's maximum age: the
// plug-in's reading of them (timeutil/feed_dates.h), under newsmeter's names.
#pragma once

#include "timeutil/feed_dates.h"

namespace newsmeter {

using vardel::timeutil::DurationSeconds;
using vardel::timeutil::DurationText;
using vardel::timeutil::FeedDateSeconds;

}  // namespace newsmeter
