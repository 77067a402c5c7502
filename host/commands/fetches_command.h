// newsmeter fetches: what each site's last fetch came to, as the fetch record
// of the host folder keeps it (fetch_record.h), for bars that show no reason of
// their own.
//
//   newsmeter fetches FOLDER
#pragma once

namespace newsmeter {

// The exit status: 0 no site's last fetch failed, 1 no such folder, 2 wrong
// arguments, 3 a site's last fetch failed.
int RunFetchesCommand(int argc, char** argv);

}  // namespace newsmeter
