// Message files in five slots: whole-file images or open files read through a small cache.

#include "messages/message_file.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "locale/country.h"
#include "locale/format.h"
#include "messages/internal/message_state.h"
#include "messages/language_search.h"
#include "platform/base/byte_order.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_file.h"

namespace {

// Serves numbered texts from message files held in a static table of slots. msg_open finds a file,
// locates its index behind the 1Ah byte, counts the entries and moves the finished Slot into the
// table. msg_text sorts a number into a variable, a library message or a message of the current
// slot, and msg_fetch gets the text from the file image, the cache or the open file. msg_configure
// has to come before the first msg_open, because read size and cache stay fixed while the table
// exists.
constexpr size_t kHeaderRead = 410;  // the 1Ah must lie within the first 410 bytes
constexpr uint32_t kWholeLimit = 0x10000;
// The numbers -2 to -42, both included: 42 - 2 + 1 = 41.
constexpr int kVariableCount = 41;

// In whole-file mode the image is set and the handle is closed again; in cached mode the handle
// and read_buffer are used. index_start marks a slot as taken, not the handle, which may be -1 in
// a slot still in use. There is no destructor that closes the handle: release does that.
struct Slot {
    int handle = -1;
    int index_start = -1;  // -1: free
    char path[MSG_PATH_SIZE] = {};
    std::unique_ptr<uint8_t[]> whole;  // the file and one NUL beyond it (whole-file mode)
    uint32_t whole_size = 0;
    std::unique_ptr<char[]> read_buffer;  // cached mode
    uint32_t file_size = 0;
    uint32_t index_count = 0;  // message numbers the index holds
};

// The nodes form a ring linked by indices into the vector. A node with slot and number -1 holds no
// text.
struct CacheNode {
    int next = 0, prev = 0;
    int slot = -1, number = -1;
    std::unique_ptr<char[]> text;
    int spare = 0;
};

struct MessageState {
    // Set by the first msg_open even if that call fails, and cleared by msg_close_all or
    // msg_reset.
    bool table_exists = false;
    Slot slots[MSG_SLOT_COUNT];
    int read_mode = MSG_READ_CACHED;
    int read_size = 256;
    int cache_entries = 0;
    std::vector<CacheNode> cache;
    // The least recently used node; the one after it is the most recently used. -1 when there is
    // no cache.
    int head = -1;
    // Pointers owned by the caller; null reads as an empty text.
    const char* variables[kVariableCount] = {};
    int current_slot = MSG_APPLICATION_SLOT;
    int lookups = 0;
    long file_reads = 0;
    MsgHooks hooks;
};

MessageState& state() {
    static MessageState s;
    return s;
}

void write_error(char* error_text, const std::string& text) {
    if (!error_text) return;
    // Cuts the text to 255 characters so that the NUL still fits.
    size_t n = text.size() < MSG_ERROR_SIZE - 1 ? text.size() : MSG_ERROR_SIZE - 1;
    std::memcpy(error_text, text.data(), n);
    error_text[n] = 0;
}

void release(Slot& slot) {
    if (slot.handle >= 0) (void)dos_close(slot.handle);
    slot = Slot{};
}

// The file cannot be held in memory, whether by its size or because memory ran out.
int refuse_too_large(Slot& slot, char* error_text) {
    write_error(
        error_text,
        format_string("Memory allocation error: The message file \n%s is too large.\n", slot.path));
    // Comes after the message is formatted, because it clears the path used there.
    release(slot);
    return -3;
}

void build_cache(int entries) {
    MessageState& s = state();
    s.cache.clear();
    s.head = -1;
    if (entries <= 0) return;
    if (entries > 4096) entries = 4096;
    s.cache.resize(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        // With 4 entries node 0 has next 1 and prev 3, and node 3 leads back to 0. A single entry
        // is its own neighbour on both sides.
        s.cache[static_cast<size_t>(i)].next = (i + 1) % entries;
        s.cache[static_cast<size_t>(i)].prev = (i + entries - 1) % entries;
    }
    s.head = 0;
}

void unlink_node(int i) {
    auto& c = state().cache;
    c[static_cast<size_t>(c[static_cast<size_t>(i)].prev)].next = c[static_cast<size_t>(i)].next;
    c[static_cast<size_t>(c[static_cast<size_t>(i)].next)].prev = c[static_cast<size_t>(i)].prev;
}

// Puts node i right after the head: the most recently used place.
void make_most_recent(int i) {
    MessageState& s = state();
    auto& c = s.cache;
    int head = s.head;
    if (c[static_cast<size_t>(head)].next == i) return;
    // Moving the head back one place is enough. In the ring 0, 1, 2, 3 with head 0, the new head 3
    // is followed by 0, which makes 0 the most recent and 3 the next to be replaced.
    if (i == head) {
        s.head = c[static_cast<size_t>(head)].prev;
        return;
    }
    // In the same ring, moving node 2 gives 0, 2, 1, 3: the head stays and the others keep their
    // order.
    unlink_node(i);
    int after = c[static_cast<size_t>(head)].next;
    c[static_cast<size_t>(i)].prev = head;
    c[static_cast<size_t>(i)].next = after;
    c[static_cast<size_t>(head)].next = i;
    c[static_cast<size_t>(after)].prev = i;
}

// How many entries the index of a file image holds.
uint32_t count_index(const uint8_t* data, uint32_t size, uint32_t index_start, bool wrap16) {
    MsgIndexCounter counter(index_start, size);
    // more() holds just while the next entry ends at or before the lowest text, which is at most
    // size, so the 4-byte read stays inside the image.
    while (counter.more()) {
        uint32_t at = index_start + le32(data + index_start + 4 * counter.count);
        // fetch_from_file cuts positions to 16 bits in the same way; both must agree, or the count
        // would rest on other texts than those fetched.
        if (wrap16) at &= 0xFFFF;
        counter.add(at);
    }
    return counter.count;
}

int index_of_1a(const uint8_t* data, size_t size) {
    const void* p = std::memchr(data, 0x1A, size);
    return p ? static_cast<int>(static_cast<const uint8_t*>(p) - data) : -1;
}

// Counts the index of an open file by reading its entries (cached mode).
uint32_t count_index_of_file(int handle, uint32_t index_start, uint32_t size) {
    MsgIndexCounter counter(index_start, size);
    uint8_t block[1024];
    while (counter.more()) {
        uint32_t position = 0;
        size_t done = 0;
        // The position is worked out from the count each time, so an entry cut off by a short read
        // is read again: 10 bytes yield 2 entries, and the next read starts at the third. An error
        // ends the count with what has been taken so far.
        if (dos_seek(handle, index_start + 4 * counter.count, DOS_SEEK_SET, &position) != 0) break;
        if (dos_read(handle, block, sizeof block, &done) != 0 || done < 4) break;
        for (size_t k = 0; k + 4 <= done && counter.more(); k += 4)
            counter.add(static_cast<uint64_t>(index_start) + le32(block + k));
    }
    return counter.count;
}

const char* library_text(int m) {
    return msg_fetch(MSG_LIBRARY_SLOT, m);
}

const char* fetch_from_file(int slot_number, Slot& slot, int n) {
    MessageState& s = state();
    if (static_cast<uint32_t>(n) >= slot.index_count) return "";
    if (slot.whole) {
        uint32_t entry = le32(slot.whole.get() + slot.index_start + 4 * n);
        // Index start 0x20 and entry 0xFFF0 give 0x10 after the cut to 16 bits. That lies before
        // the index, so the message is empty.
        uint32_t at = (static_cast<uint32_t>(slot.index_start) + entry) & 0xFFFF;
        if (!msg_text_in_file(at, slot.index_start, slot.index_count, slot.whole_size)) return "";
        // Points into the image itself. The NUL added behind the file ends a last text that has
        // none.
        return reinterpret_cast<const char*>(slot.whole.get() + at);
    }
    // After msg_close_handles a cached-mode slot can still answer from the cache, but not from the
    // file.
    if (slot.handle < 0) return "";
    ++s.file_reads;
    uint32_t position = 0;
    size_t done = 0;
    uint32_t where = static_cast<uint32_t>(slot.index_start) + 4u * static_cast<uint32_t>(n);
    uint8_t word[4];
    if (dos_seek(slot.handle, where, DOS_SEEK_SET, &position) != 0 || position != where) return "";
    if (dos_read(slot.handle, word, 4, &done) != 0 || done != 4) return "";
    uint64_t text_at = static_cast<uint64_t>(slot.index_start) + le32(word);
    if (!msg_text_in_file(text_at, slot.index_start, slot.index_count, slot.file_size)) return "";
    if (dos_seek(slot.handle, static_cast<int64_t>(text_at), DOS_SEEK_SET, &position) != 0 ||
        position != text_at)
        return "";
    char* buffer = slot.read_buffer.get();
    if (dos_read(slot.handle, buffer, static_cast<size_t>(s.read_size), &done) != 0) return "";
    // The text is ended where the read stopped, or at the last byte of a full buffer. With a read
    // size of 256 a longer text is cut to 255 characters.
    buffer[done < static_cast<size_t>(s.read_size) ? done : static_cast<size_t>(s.read_size) - 1] =
        0;
    buffer[s.read_size - 1] = 0;
    // Without a cache the caller gets the slot's read buffer, which the next read from this slot
    // overwrites.
    if (s.cache.empty()) return buffer;
    // The head (least recently used) node takes the text and becomes the most recent.
    CacheNode& node = s.cache[static_cast<size_t>(s.head)];
    size_t length = std::strlen(buffer);
    // Replacing the text frees the old one, so a pointer handed out earlier for this node ends
    // here. If memory runs out, the node is marked empty and the read buffer serves instead.
    node.text.reset(new (std::nothrow) char[length + 1]);
    if (!node.text) {
        node.slot = node.number = -1;
        return buffer;
    }
    std::memcpy(node.text.get(), buffer, length + 1);
    node.slot = slot_number;
    node.number = n;
    // With the head one place back, this node follows it and is thus the most recent.
    s.head = node.prev;
    return node.text.get();
}

}  // namespace

bool MsgIndexCounter::more() const {
    // With the index at 20 and the first text at 32, entries end at 24, 28 and 32, and a fourth
    // would end at 36: the count is 3. The limit of 0x8000 matches the message numbers, which have
    // 15 bits.
    return static_cast<uint64_t>(index_start) + 4 * (count + 1) <= lowest_text && count < 0x8000;
}

void MsgIndexCounter::add(uint64_t text_at) {
    // The entry itself counts as part of the index, hence count + 1. The texts may be in any
    // order, since the lowest position is kept.
    if (msg_text_in_file(text_at, index_start, count + 1, size) && text_at < lowest_text)
        lowest_text = static_cast<uint32_t>(text_at);
    ++count;
}

bool msg_text_in_file(uint64_t text_at, uint32_t index_start, uint32_t count, uint32_t size) {
    // Worked out in 64 bits, so a large offset from the file cannot wrap round to a small
    // position.
    return text_at >= static_cast<uint64_t>(index_start) + 4 * static_cast<uint64_t>(count) &&
           text_at < size;
}

void msg_configure(int read_mode, int read_size, int cache_entries) {
    MessageState& s = state();
    // Open slots have read buffers of the present read_size, and fetch_from_file reads that many
    // bytes into them. A larger size now would overrun them.
    if (s.table_exists) return;
    s.read_mode = read_mode == MSG_READ_WHOLE ? MSG_READ_WHOLE : MSG_READ_CACHED;
    if (read_size == 256 || read_size == 2048) s.read_size = read_size;
    s.cache_entries = cache_entries;
    build_cache(s.read_mode == MSG_READ_CACHED ? cache_entries : 0);
}

int msg_open(int slot_number, const char* name, char* error_text) {
    MessageState& s = state();
    if (!s.table_exists) {
        for (Slot& slot : s.slots) release(slot);
        s.table_exists = true;
        // From here on the locale code gets its texts from the library slot through msg_fetch.
        locale_set_text_source(library_text);
    }
    if (!msg_load_dir_is_set()) {
        msg_reset_load_dir();
        return -7;
    }
    if (!name) name = "";
    // The file is prepared in this local slot and enters the table at the very end, so a failure
    // leaves the slots there unchanged.
    Slot slot;
    char found[MSG_PATH_SIZE] = {};
    // On success error_text may still hold msg_find's note about KVLANGUAGE, so the returned
    // number decides.
    if (msg_find(name, found, error_text) != 0) {
        write_error(
            error_text,
            format_string("The message file %s could not be found.\n", name) +
                "The directories specified by the LANGUAGE and PATH environment variables were "
                "searched");
        return -1;
    }
    std::memcpy(slot.path, found, sizeof found);
    int error = dos_open(slot.path, DOS_READ, &slot.handle);
    if (error != 0) {
        slot.handle = -1;
        if (error == DOS_ENOFILE || error == DOS_ENOPATH)
            write_error(
                error_text,
                format_string("The message file %s could not be found.\n", name) +
                    "The directories specified by the LANGUAGE and PATH environment \nvariables "
                    "were searched.\n");
        else
            write_error(error_text,
                        format_string("The message file \n%s could not be opened.\n", slot.path));
        return error == DOS_ENOFILE || error == DOS_ENOPATH ? -1 : -2;
    }
    uint32_t size = 0;
    if (dos_seek(slot.handle, 0, DOS_SEEK_END, &size) != 0 ||
        dos_seek(slot.handle, 0, DOS_SEEK_SET, nullptr) != 0) {
        write_error(
            error_text,
            s.read_mode == MSG_READ_WHOLE
                ? format_string("A read error occurred when attempting to read \n%s.\n", slot.path)
                : format_string(
                      "A read error occurred while attempting to read message file \n%s.\n",
                      slot.path));
        // Each failure from here on must release the slot, as nothing else would close the handle.
        release(slot);
        return -4;
    }
    slot.file_size = size;
    if (s.read_mode == MSG_READ_WHOLE) {
        // The image is addressed with 16-bit offsets: a file of 64 KB or more cannot be held.
        slot.whole.reset(size < kWholeLimit ? new (std::nothrow) uint8_t[size + 1] : nullptr);
        if (!slot.whole) {
            return refuse_too_large(slot, error_text);
        }
        size_t done = 0;
        int read_error = dos_read(slot.handle, slot.whole.get(), size, &done);
        // A short read counts as an error. An empty file has no 1Ah and ends here too.
        int at = read_error == 0 && done == size ? index_of_1a(slot.whole.get(), size) : -1;
        if (at < 0) {
            write_error(
                error_text,
                format_string("A read error occurred when attempting to read \n%s.\n", slot.path));
            release(slot);
            return -4;
        }
        slot.whole[size] = 0;
        slot.whole_size = size;
        // With the 1Ah at 80, bytes 81 to 86 are skipped and the index starts at 87. If the file
        // ends before that, the count is 0 and every message is empty.
        slot.index_start = at + 7;
        slot.index_count =
            count_index(slot.whole.get(), size, static_cast<uint32_t>(slot.index_start), true);
        (void)dos_close(slot.handle);
        slot.handle = -1;
    } else {
        slot.read_buffer.reset(new (std::nothrow) char[static_cast<size_t>(s.read_size)]);
        if (!slot.read_buffer) {
            return refuse_too_large(slot, error_text);
        }
        uint8_t header[kHeaderRead];
        size_t done = 0;
        int read_error = dos_read(slot.handle, header, sizeof header, &done);
        // Just the bytes really read are searched, since a file may be shorter than the header
        // buffer.
        int at = read_error == 0 ? index_of_1a(header, done) : -1;
        if (at < 0) {
            write_error(
                error_text,
                format_string("A read error occurred while attempting to read message file \n%s.\n",
                              slot.path));
            release(slot);
            return -4;
        }
        slot.index_start = at + 7;
        slot.index_count =
            count_index_of_file(slot.handle, static_cast<uint32_t>(slot.index_start), size);
    }
    int chosen = slot_number;
    if (slot_number == -1) {
        chosen = -1;
        // Starts at 1: slot 0 is kept for the library and is taken only when asked for by number.
        // If none is free, chosen stays -1 and the next check refuses it, like a number outside
        // the table.
        for (int i = 1; i < MSG_SLOT_COUNT && chosen < 0; ++i)
            if (s.slots[i].index_start < 0) chosen = i;
    }
    if (chosen < 0 || chosen >= MSG_SLOT_COUNT) {
        write_error(
            error_text,
            format_string("The number of open message files is already at the maximum of %d.\n",
                          MSG_SLOT_COUNT));
        release(slot);
        return -5;
    }
    if (s.slots[chosen].index_start >= 0) {
        write_error(
            error_text,
            format_string("The message file %s\ncannot be stored in the requested slot number.",
                          name));
        release(slot);
        return -6;
    }
    // The local slot keeps a copy of the handle number, but going out of scope does not close it.
    s.slots[chosen] = std::move(slot);
    return chosen;
}

const char* msg_fetch(int slot_number, int n) {
    MessageState& s = state();
    // Brings both forms of a library number together: 0x8005 becomes -32763, and the mask below
    // gives 5. Such a number goes to the library slot whatever slot was asked for.
    n = static_cast<int16_t>(n);
    if (slot_number < 0 || slot_number >= MSG_SLOT_COUNT) return "";
    if (n < 0) {
        if (s.slots[MSG_LIBRARY_SLOT].index_start < 0) return "";
        slot_number = MSG_LIBRARY_SLOT;
        n &= 0x7FFF;
    }
    Slot& slot = s.slots[slot_number];
    if (slot.index_start < 0) return "";
    if (!slot.whole && !s.cache.empty()) {
        // Starts at the most recent node and reaches the head last. The step count ends the walk,
        // since the ring has no end of its own.
        int i = s.cache[static_cast<size_t>(s.head)].next;
        for (size_t step = 0; step < s.cache.size(); ++step) {
            CacheNode& node = s.cache[static_cast<size_t>(i)];
            if (node.slot == slot_number && node.number == n && node.text) {
                make_most_recent(i);
                return node.text.get();
            }
            i = node.next;
        }
    }
    return fetch_from_file(slot_number, slot, n);
}

const char* msg_text(int n) {
    MessageState& s = state();
    // Counts the lookups in progress, so each return has to take its own one off again.
    ++s.lookups;
    n = static_cast<int16_t>(n);
    const char* text = "";
    if (n == -1) {
        --s.lookups;
        return "";
    }
    if (n <= MSG_FIRST_VARIABLE && n >= MSG_LAST_VARIABLE) {
        // -2 is element 0 and -42 is element 40. This range is tested before the library numbers,
        // so library messages 0x7FD6 to 0x7FFE cannot be reached through msg_text.
        const char* v = s.variables[MSG_FIRST_VARIABLE - n];
        text = v ? v : "";
    } else if (n < 0) {
        text = msg_fetch(MSG_LIBRARY_SLOT, n & 0x7FFF);
    } else {
        text = msg_fetch(s.current_slot, n);
    }
    // An empty text is an ordinary answer in the first two levels; in the third it ends the
    // program.
    if (*text || s.lookups < 3) {
        --s.lookups;
        return text;
    }
    // Lookups nested this deep that find nothing: the message file has become unusable.
    if (s.hooks.exit_callback) s.hooks.exit_callback(1);
    if (s.hooks.shutdown) s.hooks.shutdown();
    // The wording is built in, because the message file cannot supply it at this point.
    format_print("Unable to access the message file \"%s\".\r\n",
                 s.slots[MSG_APPLICATION_SLOT].path);
    platform_exit(1);
}

void msg_set_variable(int n, const char* text) {
    MessageState& s = state();
    n = static_cast<int16_t>(n);
    if (n <= MSG_FIRST_VARIABLE && n >= MSG_LAST_VARIABLE) {
        // The text must stay in place as long as the variable is set; null empties it.
        s.variables[MSG_FIRST_VARIABLE - n] = text;
        return;
    }
    if (s.hooks.report_message) s.hooks.report_message(88, n);
}

void msg_set_current_slot(int slot) {
    // Slot 0 cannot become current. Whether the slot is in use is not checked; messages of a free
    // one are empty.
    if (slot >= 1 && slot <= 4) state().current_slot = slot;
}

int msg_current_slot() {
    return state().current_slot;
}

void msg_close(int slot_number) {
    MessageState& s = state();
    if (slot_number < 0 || slot_number >= MSG_SLOT_COUNT) return;
    release(s.slots[slot_number]);
    for (CacheNode& node : s.cache)
        if (node.slot == slot_number) {
            // The cache knows a text by slot and number alone, so texts left here would be
            // returned for the next file opened in this slot. Pointers to them end with the close.
            node.slot = node.number = -1;
            node.text.reset();
        }
}

void msg_close_all() {
    MessageState& s = state();
    for (int i = 0; i < MSG_SLOT_COUNT; ++i) msg_close(i);
    // msg_open does not build a cache, so files opened after this are read without one until
    // msg_configure is called.
    build_cache(0);
    s.table_exists = false;
}

void msg_close_handles() {
    for (Slot& slot : state().slots)
        if (slot.handle >= 0) {
            (void)dos_close(slot.handle);
            slot.handle = -1;
        }
}

const char* msg_slot_path(int slot) {
    if (slot < 0 || slot >= MSG_SLOT_COUNT) return "";
    return state().slots[slot].path;
}

bool msg_slot_in_use(int slot) {
    return slot >= 0 && slot < MSG_SLOT_COUNT && state().slots[slot].index_start >= 0;
}

const char* msg_start_failure_text(int result) {
    // These texts are built in, since the file that failed to open is the one that would hold
    // them.
    switch (result) {
        case -1:
            return "\r\nPANELLIB-4.00-999: The message file PANELLIB.MSG cannot be found.\r\n";
        case -2:
            return "\r\nPANELLIB-4.00-996: The message file PANELLIB.MSG cannot be opened.\r\n";
        case -3:
            return "\r\nPANELLIB-4.00-995: A memory allocation error occured during this utility's "
                   "attempt to "
                   "initialize the message file PANELLIB.MSG";
        case -4:
            return "\r\nPANELLIB-4.00-994: A read error has occurred. The message file "
                   "PANELLIB.MSG cannot be "
                   "read.\r\n";
        case -5:
        case -6:
            return "\r\nPANELLIB-4.00-993: Too many message files are open. No slot is available "
                   "for "
                   "PANELLIB.MSG.\r\n";
        case -7:
            return "\r\nThe load directory has not been set.\n";
        default:
            return "";
    }
}

const char* msg_version_failure_text() {
    return "\r\nPANELLIB-4.00-577: The message file found is an incorrect version of system "
           "message file "
           "PANELLIB.MSG.\nThe correct version is 4.01.\nSee your network supervisor for "
           "assistance.\n";
}

void msg_set_hooks(const MsgHooks& hooks) {
    state().hooks = hooks;
}

const MsgHooks& msg_hooks() {
    return state().hooks;
}

int msg_lookups_in_progress() {
    return state().lookups;
}

long msg_file_reads() {
    return state().file_reads;
}

void msg_reset() {
    MessageState& s = state();
    // Must come before the new state is assigned, which would drop the handles without closing
    // them.
    for (Slot& slot : s.slots) release(slot);
    s = MessageState{};
    err_close();
    msg_reset_load_dir();
}
