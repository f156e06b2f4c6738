// One pass over the response file, kept for the look-ups.

#include "installer/description/response_index.h"

#include <cstring>
#include <new>

#include "installer/description/description_text.h"
#include "platform/base/ascii.h"

void rsp_index_build(ResponseIndex* index, DescriptionStream* stream) {
    index->sections.clear();
    // Set before any work, so that each early way out, the exception included, leaves an index
    // that rsp_index_answers refuses.
    index->state = ResponseIndex::State::unusable;
    bool failed_before = stream->read_failed;
    try {
        if (!stream_rewind(stream)) {
            stream->read_failed = failed_before;
            return;
        }
        std::unordered_map<std::string, ResponseKeyLine>* keys = nullptr;  // the open key block
        char line[DESCRIPTION_LINE_SIZE];
        bool end = false;
        for (;;) {
            stream_read_line(stream, line, sizeof line, &end);
            if (end) break;
            const char* equals = std::strchr(line, '=');
            if (keys && equals && line[0] != '[') {
                // "NoInterface=True" is kept as NOINTERFACE with the value "True". A later line
                // with the same key in the block is ignored, as a direct read stops at the first.
                std::string name =
                    ascii_upper(std::string(line, static_cast<size_t>(equals - line)));
                if (!keys->count(name)) {
                    const char* value = skip_blanks(equals + 1);
                    ResponseKeyLine& k = (*keys)[name];
                    k.value.assign(value, std::strcspn(value, "\r\n"));
                    k.line = stream->line;
                }
                continue;
            }
            // A non-empty line with neither "=" nor a leading "[" leaves the block open. A "["
            // line without "]" closes the block and opens none.
            if (is_empty_line(line) || line[0] == '[') keys = nullptr;
            const char* close = line[0] == '[' ? std::strchr(line, ']') : nullptr;
            if (!close) continue;
            std::string name =
                ascii_upper(std::string(line + 1, static_cast<size_t>(close - line - 1)));
            // Only the first section of a name is ever searched.
            if (!index->sections.count(name)) keys = &index->sections[name];
        }
        // An index cut short by a read error would report existing keys as missing, so it is
        // emptied and not marked as built.
        if (stream->read_failed && !failed_before) {
            stream->read_failed = false;
            index->sections.clear();
            return;
        }
        index->state = ResponseIndex::State::built;
    } catch (const std::bad_alloc&) {
        index->sections.clear();
        stream->read_failed = failed_before;
    }
}

bool rsp_index_answers(const ResponseIndex& index, const char* section, const char* key) {
    // The line "[a]b]" is indexed as section A, since the name ends at the first "]", but a direct
    // search for "a]b" matches it; such names go to the direct search.
    return index.state == ResponseIndex::State::built && !std::strchr(section, ']') && key[0] &&
           !std::strpbrk(key, "=[");
}

const ResponseKeyLine* rsp_index_find(const ResponseIndex& index, const char* section,
                                      const char* key) {
    auto s = index.sections.find(ascii_upper(section));
    if (s == index.sections.end()) return nullptr;
    auto k = s->second.find(ascii_upper(key));
    // The pointer leads into the index and holds only until the index is rebuilt or reset.
    return k == s->second.end() ? nullptr : &k->second;
}
