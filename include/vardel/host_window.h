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
 *   VARDEL_MSG_ITEM_RECORDS_QUERY (40062): asked at the end of each news cycle
 *       of an instance that shows items of a feed (News and Freestyle);
 *       wparam is the instance number, lparam 0. A non-zero answer asks for
 *       the instance's item records, which follow at once as
 *       VARDEL_MSG_ITEM_RECORDS; a host that does not know the message answers
 *       0 and the records are never made. A host on Windows never receives it.
 *   VARDEL_MSG_ITEM_RECORDS (40063): the items of the instance's site's
 *       document as the instance reads them; wparam is the address of a struct
 *       vardel_item_records that lives for the call only, lparam is 0, the
 *       answer is ignored. A host on Windows never receives this message.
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

#define VARDEL_MSG_ITEM_RECORDS_QUERY 40062u
#define VARDEL_MSG_ITEM_RECORDS 40063u

/* Each text of an item record keeps at most this many bytes (whole UTF-8
   characters); a text that was longer has its bit in the record's cut flags. */
#define VARDEL_ITEM_TEXT_LIMIT 65536u
/* The records of one message reach at most this many items; items beyond are
   counted in left_out. */
#define VARDEL_ITEM_RECORD_LIMIT 1000u

enum vardel_item_cut {
    VARDEL_CUT_DISPLAY = 1,
    VARDEL_CUT_TITLE = 2,
    VARDEL_CUT_LINK = 4,
    VARDEL_CUT_ATOM_HREF = 8,
    VARDEL_CUT_GUID = 16,
    VARDEL_CUT_PUBLISHED = 32,
    VARDEL_CUT_UPDATED = 64,
    VARDEL_CUT_BASE = 128
};

/* One item. The texts are UTF-8 and NUL-terminated, never null; a field the
   item lacks is the empty text. */
struct vardel_item_record {
    uint32_t size;        /* sizeof(struct vardel_item_record) of the sender */
    int32_t position;     /* among the key node's items of the document, from 1 */
    int32_t shown;        /* 1 when the instance's line range shows the item, else 0 */
    uint32_t cut;         /* the vardel_item_cut bits of the texts that were cut */
    const char *display;  /* the item as the instance's template and filters make
                             it (attribute text, template, remove-string, entity
                             decoding), on its own */
    const char *title;    /* its title element's text, with the instance's filters */
    const char *link;     /* its link element's text */
    const char *atom_href; /* the href of its Atom link that leads to the story (no
                              rel, or rel="alternate") */
    const char *guid;     /* its guid, else its Atom id */
    const char *published; /* as given: its pubDate, dc:date or Atom published,
                              the first of them that reads as a date, else the
                              first that is there */
    const char *updated;  /* as given: its Atom updated */
    int64_t published_seconds; /* published as seconds since 1970 (UTC), when */
    int64_t updated_seconds;   /* updated so, when */
    int32_t published_parsed;  /* 1 when published reads as a date, else 0 */
    int32_t updated_parsed;    /* 1 when updated reads as a date, else 0 */
    /* The xml:base attributes the link is resolved through, outermost first:
       the document element's, the item's, and that of the Atom link the
       atom_href comes from; each empty when absent. */
    const char *root_base;
    const char *item_base;
    const char *link_base;
};

struct vardel_item_records {
    uint32_t size;        /* sizeof(struct vardel_item_records) of the sender */
    int32_t instance;     /* the instance whose cycle it was */
    const char *site;     /* the site's name as the site list gives it, blank-trimmed */
    const char *address;  /* the site's address */
    const char *item_name; /* the element name or path the items were read by: the
                              key node's, or for a key node of "item" in a feed of
                              Atom entries "entry" (and the other way round) */
    uint32_t count;       /* records */
    uint32_t left_out;    /* items beyond VARDEL_ITEM_RECORD_LIMIT, not recorded */
    const struct vardel_item_record *records;
};

#ifdef __cplusplus
}
#endif

#endif
