// libyaml's functions that the program calls: the preview's and the
// utilities' readers.
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

#include <yaml.h>

extern "C" {

void yaml_event_delete(yaml_event_t* event) { QM_LAZY_REAL(Yaml, yaml_event_delete)(event); }
void yaml_parser_delete(yaml_parser_t* parser) { QM_LAZY_REAL(Yaml, yaml_parser_delete)(parser); }
int yaml_parser_initialize(yaml_parser_t* parser) { return QM_LAZY_REAL(Yaml, yaml_parser_initialize)(parser); }
int yaml_parser_parse(yaml_parser_t* parser, yaml_event_t* event) {
    return QM_LAZY_REAL(Yaml, yaml_parser_parse)(parser, event);
}
void yaml_parser_set_input_string(yaml_parser_t* parser, const unsigned char* input, size_t size) {
    QM_LAZY_REAL(Yaml, yaml_parser_set_input_string)(parser, input, size);
}

}  // extern "C"

#pragma GCC visibility pop
