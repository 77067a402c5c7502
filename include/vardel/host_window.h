/* Host window contract of the Vardel2 plug-in on platforms without Win32 windows.
 *
 * On Windows the host passes a real window handle (HWND) to dllstartup and the
 * plug-in talks to it with SendMessage. Elsewhere a "window handle" is the address
 * of a host-owned object whose first member is a vardel_host_window: the plug-in
 * sends a message by calling its send_message function with the handle itself.
 *
 * A host embeds the struct first in its own object:
 *
 *     struct my_host { struct vardel_host_window window; const char *folder; };
 *
 * Messages the plug-in sends:
 *   VARDEL_MSG_FOLDER_QUERY (40024): answer the address of a NUL-terminated text,
 *       the host's folder ending with a path separator, or 0.
 *   VARDEL_MSG_NEWS_CYCLE (40052): sent once per full news cycle; the answer is
 *       ignored.
 *   VARDEL_MSG_FETCH_REPORT (40060): sent after each attempt to get a site's feed
 *       from its address (never for the copy on disk), with what the attempt gave;
 *       wparam is the address of a struct vardel_fetch_report that lives for the
 *       call only, lparam is 0, the answer is ignored. A host on Windows never
 *       receives this message.
 *   VARDEL_MSG_DIALOG_CLOSED (40061): sent when a settings dialog that
 *       source_configure or configure opened has closed; wparam is the instance
 *       number (0 for the options dialog of configure), lparam 1 when the dialog
 *       was closed with its "Okay" or "OK" button (its settings taken), 0 when it
 *       was closed without (nothing changed but what the dialog's opening does),
 *       -1 when no dialog could be shown (no terminal, or one that cannot show
 *       it); the answer is ignored. A host on Windows never receives this message.
 */
#ifndef VARDEL_HOST_WINDOW_H
#define VARDEL_HOST_WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARDEL_MSG_FOLDER_QUERY 40024u
#define VARDEL_MSG_NEWS_CYCLE 40052u

typedef intptr_t (*vardel_send_message_fn)(void *window, uint32_t message, uintptr_t wparam,
                                            intptr_t lparam);

struct vardel_host_window {
    vardel_send_message_fn send_message;
};

#define VARDEL_MSG_FETCH_REPORT 40060u
#define VARDEL_MSG_DIALOG_CLOSED 40061u

/* What one fetch of a site's feed ended with. */
enum vardel_fetch_outcome {
    VARDEL_FETCH_PARSED = 0,          /* a well-formed feed; the site's document now */
    VARDEL_FETCH_HTTP_STATUS = 1,     /* the server answered with a status other than 2xx */
    VARDEL_FETCH_TRANSPORT_ERROR = 2, /* no answer: unknown host, refused, timed out, ... */
    VARDEL_FETCH_NOT_WELL_FORMED = 3, /* an answer, but not a well-formed XML document */
    VARDEL_FETCH_NOT_A_FEED = 4       /* a well-formed document that is no feed (a web page); it is
                                         the site's document now all the same */
};

/* The texts are UTF-8 and NUL-terminated, never null. */
struct vardel_fetch_report {
    uint32_t size;        /* sizeof(struct vardel_fetch_report) of the sender */
    int32_t outcome;      /* an enum vardel_fetch_outcome */
    int32_t http_status;  /* the last HTTP status received, or 0 when none was */
    const char *site;     /* the site's name as the site list gives it, blank-trimmed */
    const char *address;  /* the address fetched */
    const char *reason;   /* "parsed"; the status line's reason ("Not Found"); the
                             transport's error text; the parser's reason; or what
                             the document is instead of a feed ("a web page") */
};

#ifdef __cplusplus
}
#endif

#endif
