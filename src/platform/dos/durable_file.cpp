// Durable replacement of a file's content: the temporary file beside it, the host's one-step
// replace, the in-place rewrite from a copy aside where renames are refused, and the notes that
// let the next rewrite put right what a stopped one left.

#include "platform/dos/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/dos/dos_country.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/drive_guard.h"
#include "platform/dos/internal/fault_internal.h"
#include "platform/dos/internal/host_attributes.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"

namespace {

constexpr int kMaxTempNumber = 9999;
constexpr size_t kCopyChunk = 32768;
constexpr size_t kMaxNotesSize = 65536;
// The notes of a folder. Temporary names are counted from 1, so this one is never taken for a
// temporary file.
constexpr char kNotesName[] = "TMP0.$$$";
constexpr char kNotesHead[] = "; files being replaced here; the next rewrite puts them right\r\n";

// What a note says of its temporary file, and what the next rewrite does with it.
constexpr char kNew[] = "new";        // new content being written: removed
constexpr char kAside[] = "aside";    // the old content being copied aside: removed
constexpr char kWhole[] = "whole";    // the whole old content, copied aside: copied back, removed
constexpr char kAbsent[] = "absent";  // the file did not exist and is being made in place from
                                      // the temporary file: the file is removed again

struct Note {
    std::string kind;
    std::string temp;  // names within the folder
    std::string file;
    bool live = false;  // a rewrite of this process is under way with it
    // Kept by this process for the temporary file of its next new file in the folder (the file
    // under it took its name); the note may name an earlier file then, which does not matter
    // for new content: only the temporary file goes.
    bool idle = false;
};

// What this process knows of one folder's notes, so that a rewrite does not read them again
// for each note it adds or drops. Every rewrite starts from the file (durable_recover).
struct FolderNotes {
    std::string host;         // the folder's host path
    std::string dos;          // its DOS prefix, as first asked
    std::vector<Note> notes;  // what the file holds, when exact (none: there is no file, or
                              // the head alone where it is kept)
    bool exact = false;
    // The file stays (with notes kept for new files, or its head alone when its last note
    // goes) until durable_settle: a run that makes many new files in the folder would else
    // make and remove it for each, which costs some hosts a wait for their journal every time.
    bool kept = false;
};

// A folder named by an absolute DOS prefix, as last found: the medium's root it was found on
// and its place in `folders`, so that a rewrite's many looks at its notes need no lookup each.
struct KnownPrefix {
    std::string root;
    size_t index = 0;
};

struct DurableState {
    std::vector<FolderNotes> folders;
    std::unordered_map<std::string, KnownPrefix> prefixes;
};

DurableState g_durable;

std::string folder_of(const char* path) {
    // A trail byte of a double-byte character (5Ch of 表) is no separator.
    int page = dos_code_page();
    bool double_byte = code_page_double_byte(page);
    size_t len = 0;
    for (size_t i = 0; path[i]; ++i) {
        if (double_byte && path[i + 1] && code_page_is_lead(page, static_cast<uint8_t>(path[i])))
            ++i;
        else if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            len = i + 1;
    }
    return std::string(path, len);
}

std::string name_of(const char* path) {
    return path + folder_of(path).size();
}

std::string host_of(const std::string& dos_path) {
    HostPath r;
    return host_resolve(dos_path.c_str(), &r) == 0 ? r.host : std::string();
}

std::string host_folder(const std::string& host_file) {
    size_t slash = host_file.find_last_of('/');
    return slash == 0 ? "/" : host_file.substr(0, slash);
}

// The notes' host file of a folder given as a DOS prefix ("C:\DIR\", "C:", "").
std::string notes_host(const std::string& folder) {
    return host_of(folder + kNotesName);
}

// What is known of the folder (nullptr where it does not resolve).
FolderNotes* memo(const std::string& folder) {
    // Only an absolute prefix names the same folder whatever the current directory; another
    // medium in the drive makes it another folder.
    bool absolute = folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\';
    int drive = absolute ? dos_upper(folder.substr(0, 1))[0] - 'A' : -1;
    const std::string* root = drive >= 0 && drive < 26 ? drive_root(drive) : nullptr;
    if (root) {
        auto known = g_durable.prefixes.find(folder);
        if (known != g_durable.prefixes.end() && known->second.root == *root)
            return &g_durable.folders[known->second.index];
    }
    std::string host = notes_host(folder);
    if (host.empty()) return nullptr;
    host = host_folder(host);
    size_t index = 0;
    while (index < g_durable.folders.size() && g_durable.folders[index].host != host) ++index;
    if (index == g_durable.folders.size())
        g_durable.folders.push_back(FolderNotes{host, folder, {}, false, false});
    if (root) g_durable.prefixes[folder] = KnownPrefix{*root, index};
    return &g_durable.folders[index];
}

// A note read from the file takes what this process knows of it.
void carry_state(const FolderNotes* m, Note* n) {
    n->live = n->idle = false;
    if (m)
        for (const Note& known : m->notes)
            if (known.temp == n->temp) {
                n->live = known.live;
                n->idle = known.idle;
            }
}

// Clean-up steps are tried twice: a delete or rename that fails once (a busy share, a retried
// network request) must not leave a stray file or the user's file under a temporary name.
int retry_delete(const std::string& path) {
    int rc = dos_delete(path.c_str());
    if (rc != 0 && rc != DOS_ENOFILE) rc = dos_delete(path.c_str());
    return rc == DOS_ENOFILE ? 0 : rc;
}

// The entries of the folder that holds `r` (its host folder `folder`) put on the medium.
int flush_host_folder(const HostPath& r, const std::string& folder) {
    if (DosError fault = guard_check(DriveOp::flush_folder)) return fault;
    int rc = drive_backend(r).flush_folder(r.drive, folder);
    if (rc == 0) fault_flushed(folder.c_str(), true);
    return rc;
}

// Puts the folder's entries (names made, moved and removed) on the medium.
int flush_folder(const std::string& folder) {
    HostPath r;
    if (host_resolve((folder + kNotesName).c_str(), &r) != 0 || r.host.empty()) return DOS_ENOPATH;
    return flush_host_folder(r, host_folder(r.host));
}

int commit_handle(int handle, const std::string& dos_path) {
    int rc = dos_commit(handle);
    if (rc == 0) fault_flushed(host_of(dos_path).c_str(), false);
    return rc;
}

// The one-step replace of the host: the whole temporary file takes the file's name, the old
// file going in the same step, and the folder is flushed so that the change stays. DOS itself
// has no such call (its renames never replace a file); this is the platform's own commit.
// Refused (DOS_EACCES) where the folder refuses renames.
int host_replace(const char* temp, const char* path, bool flush_temp) {
    if (DosError fault = guard_check(DriveOp::replace)) return fault;
    HostPath a, b;
    if (int rc = host_resolve(temp, &a)) return rc;
    if (!a.exists || a.is_dir || a.is_device) return DOS_ENOFILE;
    if (int rc = host_resolve(path, &b)) return rc;
    if (a.drive != b.drive) return DOS_ENOTSAME;
    // A rewrite where the medium cannot replace a file in one step goes on in place.
    DriveBackend& backend = drive_backend(a);
    if (!backend.replaces_in_one_step()) return DOS_EACCES;
    if (b.is_root || b.is_dir || b.is_device || b.is_special) return DOS_EACCES;
    if (b.exists && backend.refuses_as_read_only(b)) return DOS_EACCES;
    if (machine_state().drives[b.drive].no_rename) return DOS_EACCES;
    if (flush_temp && !fault_host_flushes_on()) {
        fault_flushed(a.host.c_str(), false);
    } else if (flush_temp) {
        if (int rc = backend.flush_file(a)) return rc;
        fault_flushed(a.host.c_str(), false);
    }
    ChangeScope change(a, a.host, "rename");
    change.also(b, b.host, "replace");
    int moved = backend.replace(a, b);
    change.done();
    if (moved != 0) return DOS_EACCES;
    // The new content stands under the name whatever the flush gives: a failure here is no
    // failure of the replace.
    flush_host_folder(b, host_folder(b.host));
    return 0;
}

// The date and time a copy gets: none set, the source's, or given words.
struct Stamp {
    bool from_source = false;
    bool given = false;
    uint16_t date = 0;
    uint16_t time = 0;
};

// Copies the whole of `from` over `to` (opened for writing, cut at the end, flushed). With
// create_new the target must not exist yet. *touched tells whether a byte of the target was
// changed (or the target made), so whether a failure may have damaged it.
int copy_bytes(const std::string& from, const std::string& to, bool create_new, Stamp stamp,
               bool* touched) {
    *touched = false;
    int in = -1;
    if (int rc = dos_open(from.c_str(), DOS_READ, &in)) return rc;
    int rc = stamp.from_source ? dos_get_file_time(in, &stamp.date, &stamp.time) : 0;
    if (rc) {
        (void)dos_close(in);
        return rc;
    }
    int out = -1;
    rc = create_new ? dos_create_new(to.c_str(), DOS_ATTR_NORMAL, &out)
                    : dos_open(to.c_str(), DOS_WRITE, &out);
    if (rc) {
        (void)dos_close(in);
        return rc;
    }
    if (create_new) *touched = true;
    static char buffer[kCopyChunk];
    for (;;) {
        size_t got = 0;
        if ((rc = dos_read(in, buffer, sizeof buffer, &got))) break;
        if (got == 0) break;
        size_t put = 0;
        rc = dos_write(out, buffer, got, &put);
        if (put > 0 || rc) *touched = true;
        if (rc) break;
        if (put != got) {
            rc = DOS_EGENERAL;
            break;
        }
    }
    if (rc == 0) {
        *touched = true;
        rc = dos_truncate(out);
    }
    if (rc == 0 && (stamp.from_source || stamp.given))
        rc = dos_set_file_time(out, stamp.date, stamp.time);
    if (rc == 0) rc = commit_handle(out, to);
    int close_out = dos_close(out);
    int close_in = dos_close(in);
    if (rc == 0) rc = close_out ? close_out : close_in;
    return rc;
}

// Whether two files hold the same bytes (false when either cannot be read).
bool same_bytes(const std::string& a, const std::string& b) {
    int ha = -1, hb = -1;
    if (dos_open(a.c_str(), DOS_READ, &ha)) return false;
    if (dos_open(b.c_str(), DOS_READ, &hb)) {
        (void)dos_close(ha);
        return false;
    }
    static char left[kCopyChunk], right[kCopyChunk];
    bool same = true;
    for (;;) {
        size_t got_a = 0, got_b = 0;
        if (dos_read(ha, left, sizeof left, &got_a) || dos_read(hb, right, sizeof right, &got_b) ||
            got_a != got_b || std::memcmp(left, right, got_a) != 0) {
            same = false;
            break;
        }
        if (got_a == 0) break;
    }
    (void)dos_close(ha);
    (void)dos_close(hb);
    return same;
}

// A name a note may hold: one entry of the folder, never a way out of it.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string::npos;
}

bool temp_name(const std::string& name) {
    if (name.size() < 8 || name.compare(0, 3, "TMP") != 0 ||
        name.compare(name.size() - 4, 4, ".$$$") != 0)
        return false;
    for (size_t i = 3; i + 4 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The folder's notes. *present tells whether there are any; a file of that name that is not
// ours (DOS_EACCES) is left alone, and so is the folder.
int read_notes(const std::string& folder, std::vector<Note>* notes, bool* present) {
    notes->clear();
    *present = false;
    int h = -1;
    int rc = dos_open((folder + kNotesName).c_str(), DOS_READ, &h);
    if (rc == DOS_ENOFILE || rc == DOS_ENOPATH) return 0;
    if (rc) return rc;
    std::string text;
    static char buffer[kCopyChunk];
    for (;;) {
        size_t got = 0;
        if ((rc = dos_read(h, buffer, sizeof buffer, &got)) || got == 0) break;
        text.append(buffer, got);
        if (text.size() > kMaxNotesSize) break;
    }
    (void)dos_close(h);
    if (rc) return rc;
    // A head cut short by a stop while it was written is still ours.
    size_t head = std::min(text.size(), sizeof kNotesHead - 1);
    if (text.compare(0, head, kNotesHead, head) != 0) return DOS_EACCES;
    *present = true;
    // A line cut short by a stop has no line end: it is not taken.
    for (size_t at = head, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = text.substr(at, end - at);
        size_t s1 = line.find(' ');
        size_t s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
        if (s2 == std::string::npos) continue;
        Note n{line.substr(0, s1), line.substr(s1 + 1, s2 - s1 - 1), line.substr(s2 + 1)};
        bool known = n.kind == kNew || n.kind == kAside || n.kind == kWhole || n.kind == kAbsent;
        if (known && temp_name(n.temp) && plain_name(n.file)) notes->push_back(n);
    }
    return 0;
}

std::string note_line(const Note& n) {
    return n.kind + " " + n.temp + " " + n.file + "\r\n";
}

int write_all(int handle, const std::string& bytes) {
    size_t done = 0;
    int rc = dos_write(handle, bytes.data(), bytes.size(), &done);
    return rc ? rc : done == bytes.size() ? 0 : DOS_EGENERAL;
}

// Adds a note; with `flush` the note and the folder are on the medium before this returns.
// Where a file of the notes' name is not ours, no note is kept.
int add_note(const std::string& folder, Note note, bool flush) {
    std::string path = folder + kNotesName;
    FolderNotes* m = memo(folder);
    note.live = true;
    int h = -1;
    bool created = false;
    bool known = m && m->exact;
    int rc = 0;
    if (known && m->notes.empty() && !m->kept) {
        rc = dos_create_new(path.c_str(), DOS_ATTR_NORMAL, &h);
        if (rc == 0) created = true;
        if (rc == DOS_EEXIST) known = m->exact = false;
    } else if (known) {
        uint32_t at = 0;
        rc = dos_open(path.c_str(), DOS_WRITE, &h);
        if (rc == 0) rc = dos_seek(h, 0, DOS_SEEK_END, &at);
        // A kept file someone took away is made again.
        if (rc == DOS_ENOFILE && m->kept && m->notes.empty()) known = m->kept = false, rc = 0;
    }
    if (!known) {
        // Not known: the file is read for its head, or made.
        rc = dos_open(path.c_str(), DOS_READ_WRITE, &h);
        if (rc == DOS_ENOFILE) {
            rc = dos_create_new(path.c_str(), DOS_ATTR_NORMAL, &h);
            if (rc == 0) created = true;
        } else if (rc == 0) {
            char head[sizeof kNotesHead] = {};
            size_t got = 0;
            rc = dos_read(h, head, sizeof kNotesHead - 1, &got);
            if (rc == 0 && std::memcmp(head, kNotesHead, got) != 0) {
                (void)dos_close(h);
                return 0;
            }
            uint32_t at = 0;
            if (rc == 0) rc = dos_seek(h, 0, DOS_SEEK_END, &at);
        }
    }
    if (rc == 0) rc = write_all(h, (created ? std::string(kNotesHead) : "") + note_line(note));
    if (rc == 0 && flush) rc = commit_handle(h, path);
    if (h >= 0) {
        int closed = dos_close(h);
        if (rc == 0) rc = closed;
    }
    if (rc == 0 && flush) rc = flush_folder(folder);
    if (rc == 0) {
        if (m) {
            if (created) m->exact = true;
            m->notes.push_back(note);
        }
        return 0;
    }
    if (created && retry_delete(path) == 0) return rc;
    if (m) m->exact = false;
    return rc;
}

// Writes `notes` as the folder's notes; the file goes when there are none (or keeps its head
// alone, where it is kept).
int keep_notes(const std::string& folder, const std::vector<Note>& notes) {
    std::string path = folder + kNotesName;
    FolderNotes* m = notes.empty() ? memo(folder) : nullptr;
    if (m && m->kept) {
        int h = -1;
        uint32_t at = 0;
        int rc = dos_open(path.c_str(), DOS_WRITE, &h);
        if (rc == 0) rc = dos_seek(h, sizeof kNotesHead - 1, DOS_SEEK_SET, &at);
        if (rc == 0) rc = dos_truncate(h);
        if (h >= 0) {
            int closed = dos_close(h);
            if (rc == 0) rc = closed;
        }
        if (rc != DOS_ENOFILE) return rc;
        m->kept = false;
    }
    if (notes.empty()) return retry_delete(path);
    std::string text = kNotesHead;
    for (const Note& n : notes) text += note_line(n);
    int h = -1;
    if (int rc = dos_create(path.c_str(), DOS_ATTR_NORMAL, &h)) return rc;
    int rc = write_all(h, text);
    int closed = dos_close(h);
    return rc ? rc : closed;
}

bool among(const std::string& temp, std::initializer_list<std::string> temps) {
    for (const std::string& t : temps)
        if (t == temp) return true;
    return false;
}

// The file's notes without those of `temps`, read afresh (what this process knows is kept).
int drop_from_file(const std::string& folder, FolderNotes* m,
                   std::initializer_list<std::string> temps) {
    std::vector<Note> notes;
    bool present = false;
    int rc = read_notes(folder, &notes, &present);
    if (rc == DOS_EACCES) return 0;
    if (rc) return rc;
    std::vector<Note> kept;
    for (Note& n : notes) {
        if (among(n.temp, temps)) continue;
        carry_state(m, &n);
        kept.push_back(n);
    }
    rc = present ? keep_notes(folder, kept) : 0;
    if (rc == 0 && m) {
        m->notes = kept;
        m->exact = true;
    }
    return rc;
}

// Takes the notes of these temporary files out; their rewrites are over. Tried twice, as a
// clean-up step.
int drop_notes(const std::string& folder, std::initializer_list<std::string> temps) {
    FolderNotes* m = memo(folder);
    if (m && m->exact) {
        size_t before = m->notes.size();
        std::vector<Note> kept;
        for (const Note& n : m->notes)
            if (!among(n.temp, temps)) kept.push_back(n);
        if (kept.size() == before) return 0;
        m->notes = kept;
        if (keep_notes(folder, kept) == 0) return 0;
        m->exact = false;
    }
    for (const std::string& t : temps)
        if (m)
            for (size_t i = m->notes.size(); i-- > 0;)
                if (m->notes[i].temp == t) m->notes.erase(m->notes.begin() + static_cast<long>(i));
    int rc = drop_from_file(folder, m, temps);
    return rc ? drop_from_file(folder, m, temps) : 0;
}

// Completes or undoes every rewrite in the folder that is not under way in this process: a
// stopped one. The old content copied aside whole goes back over its file; every other
// temporary file is removed, so its file keeps its old content; a file that was being made
// where there was none is removed again. Nothing new is written before this succeeds.
int recover_folder(const std::string& folder) {
    FolderNotes* m = memo(folder);
    // A notes file this process keeps, with nothing but its own notes kept for new files, holds
    // nothing to put right.
    bool own = m && m->exact && m->kept;
    if (own)
        for (const Note& n : m->notes) own = own && n.idle;
    if (own) return 0;
    std::vector<Note> notes;
    bool present = false;
    int rc = read_notes(folder, &notes, &present);
    if (rc || !present) {
        if (m) m->exact = rc == 0 && m->notes.empty();
        return rc == DOS_EACCES ? 0 : rc;
    }
    if (m) m->exact = false;
    std::vector<Note> kept;
    for (Note& n : notes) {
        carry_state(m, &n);
        n.live = n.live || n.idle;
        if (n.live) kept.push_back(n);
    }
    for (const Note& n : notes) {
        if (n.kind != kWhole || n.live) continue;
        std::string aside = folder + n.temp, file = folder + n.file;
        uint8_t attributes = 0;
        if (dos_get_attributes(aside.c_str(), &attributes) == DOS_ENOFILE) continue;
        bool touched = false;
        Stamp source;
        source.from_source = true;
        rc = copy_bytes(aside, file, false, source, &touched);
        if (rc == DOS_ENOFILE && !touched) rc = copy_bytes(aside, file, true, source, &touched);
        if (rc) return rc;
    }
    for (const Note& n : notes) {
        if (n.live) continue;
        if (n.kind == kAbsent && (rc = retry_delete(folder + n.file))) return rc;
        if ((rc = retry_delete(folder + n.temp))) return rc;
    }
    // Notes of rewrites under way alone are not written again: a stop in the middle of that
    // would lose theirs.
    bool unchanged = kept.size() == notes.size() && (!kept.empty() || (m && m->kept));
    rc = unchanged ? 0 : keep_notes(folder, kept);
    if (rc == 0 && m) {
        m->notes = kept;
        m->exact = true;
    }
    return rc;
}

// A free temporary name "TMPn.$$$" (n from `first`) in the folder of `path`.
int free_temp_name(const char* path, int first, char* out, size_t size, int* number) {
    std::string folder = folder_of(path);
    for (int n = first; n <= kMaxTempNumber; ++n) {
        int len = std::snprintf(out, size, "%sTMP%d.$$$", folder.c_str(), n);
        if (len < 0 || static_cast<size_t>(len) >= size) return DOS_ENOPATH;
        uint8_t attributes = 0;
        int rc = dos_get_attributes(out, &attributes);
        if (rc == DOS_ENOFILE) {
            *number = n;
            return 0;
        }
        if (rc == DOS_ENOPATH || rc == DOS_EDRIVE) return rc;
    }
    return DOS_EEXIST;
}

// A free temporary name for `path`, noted as `kind` before anything is written under it.
int take_temp_name(const char* path, const char* kind, int first, char* out, size_t size,
                   int* number) {
    if (int rc = free_temp_name(path, first, out, size, number)) {
        out[0] = 0;
        return rc;
    }
    std::string folder = folder_of(path);
    // After a failure `out` keeps the name: the note may stand even so (a close that failed
    // after the write), and the caller drops it with the others.
    return add_note(folder, {kind, name_of(out), name_of(path)}, false);
}

// A note kept for new files in the folder whose temporary name is free again: taken for this
// new content without a write. False when there is none.
bool take_idle_name(const char* path, char* out, size_t size, int* number) {
    std::string folder = folder_of(path);
    FolderNotes* m = memo(folder);
    if (!m || !m->exact) return false;
    for (Note& n : m->notes) {
        if (!n.idle) continue;
        std::string name = folder + n.temp;
        uint8_t attributes = 0;
        if (name.size() + 1 > size || dos_get_attributes(name.c_str(), &attributes) != DOS_ENOFILE)
            continue;
        std::memcpy(out, name.c_str(), name.size() + 1);
        *number = std::atoi(n.temp.c_str() + 3);
        n.idle = false;
        n.live = true;
        return true;
    }
    return false;
}

// The end of a rewrite: its temporary file and the copy aside (when there is one) removed,
// their notes dropped, the folders flushed. The temporary file lies beside the name that was
// rewritten, which for a link may be in another folder than the file it leads to. The result is
// `rc`: a flush that fails after the file is whole does not make the rewrite fail.
int finish(const DurableFile* f, const std::string& aside, int rc) {
    std::string temp_folder = folder_of(f->temp), folder = folder_of(f->path);
    std::string temp = name_of(f->temp);
    retry_delete(f->temp);
    if (!aside.empty()) retry_delete(folder + aside);
    if (temp_folder == folder) {
        drop_notes(folder, {temp, aside});
    } else {
        drop_notes(temp_folder, {temp});
        drop_notes(folder, {aside});
        flush_folder(temp_folder);
    }
    flush_folder(folder);
    return rc;
}

// The rewrite in place, for folders that refuse renames: the old content is copied aside and
// noted as whole (on the medium) before the file is touched; then the new content is copied
// over the file, and the copy aside removed once the file is whole. A stop at any point leaves
// what the next rewrite puts right from the notes.
int replace_in_place(DurableFile* f) {
    std::string folder = folder_of(f->path);
    std::string file = name_of(f->path);
    Stamp wanted;
    wanted.given = f->keep_time;
    wanted.date = f->date;
    wanted.time = f->time;
    char aside_path[DOS_MAX_PATH];
    int number = 0;
    int rc = take_temp_name(f->path, kAside, 1, aside_path, sizeof aside_path, &number);
    std::string aside = name_of(aside_path);
    if (rc) return finish(f, aside, rc);
    bool touched = false;
    Stamp source;
    source.from_source = true;
    rc = copy_bytes(f->path, aside_path, true, source, &touched);
    if (rc == DOS_ENOFILE && !touched) {
        // No old file: it is made from the temporary file, noted first (under the name kept
        // for the copy aside) so that a stop midway removes what was made.
        rc = add_note(folder, {kAbsent, aside, file}, true);
        if (rc == 0) {
            rc = copy_bytes(f->temp, f->path, true, wanted, &touched);
            if (rc && touched) retry_delete(f->path);
        }
        return finish(f, aside, rc);
    }
    if (rc == 0) rc = add_note(folder, {kWhole, aside, file}, true);
    if (rc) return finish(f, aside, rc);
    rc = copy_bytes(f->temp, f->path, false, wanted, &touched);
    if (rc && touched) {
        // Put the old content back; the copy aside goes only when the file is whole again.
        bool ignored = false;
        int back = copy_bytes(aside_path, f->path, false, source, &ignored);
        if (back) back = copy_bytes(aside_path, f->path, false, source, &ignored);
        // A full disk refuses the copy back; the file may be whole all the same (the step that
        // failed came after the last byte).
        if (back && same_bytes(f->path, f->temp)) rc = back = 0;
        if (back && same_bytes(f->path, aside_path)) back = 0;
        if (back) {
            // The copy aside and its note stay: the next rewrite of the folder copies it back.
            if (FolderNotes* m = memo(folder))
                for (Note& n : m->notes)
                    if (n.temp == aside) n.live = false;
            return finish(f, "", rc);
        }
    }
    return finish(f, aside, rc);
}

bool refuses_renames(const char* path) {
    HostPath r;
    return host_resolve(path, &r) == 0 && machine_state().drives[r.drive].no_rename;
}

// Makes the whole, closed temporary file f->temp the content of f->path: with the host's
// one-step replace where the folder allows it, else in place. After a failure f->path is as it
// was; either way the temporary file and its note are gone.
int replace_with_temp(DurableFile* f, bool temp_flushed) {
    if (!refuses_renames(f->path) && host_replace(f->temp, f->path, !temp_flushed) == 0) {
        drop_notes(folder_of(f->temp), {name_of(f->temp)});
        return 0;
    }
    return replace_in_place(f);
}

}  // namespace

DosError durable_recover(const char* path) {
    return dos_error(recover_folder(folder_of(path)));
}

DosError durable_temp_name(const char* path, int first, char* out, size_t size, int* number) {
    if (int rc = durable_recover(path)) return dos_error(rc);
    if (first == 1 && take_idle_name(path, out, size, number)) return DOS_OK;
    int rc = take_temp_name(path, kNew, first, out, size, number);
    if (rc && out[0]) drop_notes(folder_of(path), {name_of(out)});
    return dos_error(rc);
}

void durable_drop_file(const char* temp) {
    std::string folder = folder_of(temp);
    retry_delete(temp);
    drop_notes(folder, {name_of(temp)});
}

void durable_name_taken(const char* temp) {
    std::string folder = folder_of(temp);
    if (FolderNotes* m = memo(folder); m && m->exact) {
        static bool settles_at_exit = std::atexit(durable_settle) == 0;
        // The note stays, for the next new file's temporary file of the same name.
        for (Note& n : m->notes)
            if (settles_at_exit && n.live && n.kind == kNew && n.temp == name_of(temp)) {
                n.live = false;
                n.idle = true;
                m->kept = true;
                return;
            }
    }
    drop_notes(folder, {name_of(temp)});
}

void durable_settle() {
    for (FolderNotes& f : g_durable.folders) {
        if (!f.kept) continue;
        f.kept = false;
        if (!f.exact) continue;
        std::vector<Note> rest;
        for (const Note& n : f.notes)
            if (!n.idle) rest.push_back(n);
        bool had_idle = rest.size() != f.notes.size();
        f.notes = rest;
        if (rest.empty())
            retry_delete(f.dos + kNotesName);
        else if (had_idle && keep_notes(f.dos, rest) != 0)
            f.exact = false;
    }
}

void durable_reset() {
    g_durable = DurableState{};
}

DosError durable_begin(DurableFile* f, const char* path, int flags) {
    *f = DurableFile{};
    size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof f->path) return DOS_ENOPATH;
    // A link stays a link: the new content replaces the file it leads to, written beside it.
    if (int rc = host_final_path(path, f->path, sizeof f->path)) return dos_error(rc);
    path = f->path;
    int number = 0;
    for (int first = 1;; first = number + 1) {
        if (int rc = durable_temp_name(path, first, f->temp, sizeof f->temp, &number)) {
            f->temp[0] = 0;
            return dos_error(rc);
        }
        int rc = dos_create_new(f->temp, DOS_ATTR_NORMAL, &f->handle, flags & DOS_TEXT);
        if (rc == 0) return DOS_OK;
        f->handle = -1;
        // The name is not ours after all: its note goes, the file under it stays.
        drop_notes(folder_of(path), {name_of(f->temp)});
        f->temp[0] = 0;
        // Someone took the name between the test and the create: take the next one.
        if (rc != DOS_EEXIST) return dos_error(rc);
    }
}

DosError durable_write(DurableFile* f, const void* bytes, size_t count) {
    if (f->failed || f->handle < 0) return DOS_EGENERAL;
    if (count == 0) return DOS_OK;
    size_t done = 0;
    int rc = dos_write(f->handle, bytes, count, &done);
    if (rc == 0 && done != count) rc = DOS_EGENERAL;
    if (rc) f->failed = true;
    return dos_error(rc);
}

DosError durable_write_text(DurableFile* f, const char* text) {
    return durable_write(f, text, std::strlen(text));
}

void durable_keep_time(DurableFile* f, uint16_t date, uint16_t time) {
    f->keep_time = true;
    f->date = date;
    f->time = time;
}

void durable_abort(DurableFile* f) {
    if (f->handle >= 0) (void)dos_close(f->handle);
    f->handle = -1;
    if (f->temp[0]) durable_drop_file(f->temp);
    f->temp[0] = 0;
}

DosError durable_commit(DurableFile* f) {
    if (f->handle < 0) return DOS_EBADF;
    int rc = f->failed ? DOS_EGENERAL : 0;
    if (rc == 0 && f->keep_time) rc = dos_set_file_time(f->handle, f->date, f->time);
    // Where the file is rewritten in place, the temporary file is only read: its own flush
    // would keep nothing.
    bool in_place = refuses_renames(f->path);
    if (rc == 0 && !in_place) rc = commit_handle(f->handle, f->temp);
    int closed = dos_close(f->handle);
    f->handle = -1;
    if (rc == 0) rc = closed;
    if (rc) {
        durable_abort(f);
        return dos_error(rc);
    }
    rc = replace_with_temp(f, !in_place);
    f->temp[0] = 0;
    return dos_error(rc);
}

DosError durable_commit_file(const char* temp, const char* path) {
    DurableFile f;
    size_t temp_len = std::strlen(temp);
    size_t path_len = std::strlen(path);
    if (temp_len == 0 || temp_len >= sizeof f.temp) return DOS_ENOPATH;
    if (path_len == 0 || path_len >= sizeof f.path) {
        durable_drop_file(temp);
        return DOS_ENOPATH;
    }
    std::memcpy(f.temp, temp, temp_len + 1);
    // A link stays a link: the new content replaces the file it leads to.
    if (int rc = host_final_path(path, f.path, sizeof f.path)) {
        durable_drop_file(temp);
        return dos_error(rc);
    }
    return dos_error(replace_with_temp(&f, false));
}
