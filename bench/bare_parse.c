/* The bare parse that bench_process compares newsmeter --once with: read and
   parse one feed file with libxml2, then free it. Exit status 0 when it parsed. */
#include <libxml/parser.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    xmlDocPtr doc = xmlReadFile(argv[1], NULL, 0);
    if (!doc) return 1;
    xmlFreeDoc(doc);
    return 0;
}
