// Uninstall: puts back what a receipt recorded, newest change first.

#include "receipt/undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/base/sha256.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/internal/host_attributes.h"
#include "platform/dos/internal/host_path.h"
#include "receipt/internal/receipt_state.h"

namespace {

// Built by change_undo from the receipt's lines. The state before comes from the first line that
// gives one and is not replaced later; the state after follows the latest line and means something
// only while after_known is true.
struct Recorded {
    std::string dos;
    size_t first = 0;  // line of the first change
    HostState before;
    bool after_known = false;
    HostState after;
};

// Compares kind and contents only, so a file that merely got other attributes or another date
// still matches. Kinds other than file match on the kind alone. The size is tested first, which
// spares hashing a file whose size already differs.
bool same_file(const HostState& st, const std::string& host, const HostState& want) {
    if (st.kind != want.kind) return false;
    if (st.kind != HostState::file) return true;
    return st.size == want.size && sha256_of_host_file(host) == want.sha;
}

// Gives a host path the attributes of its state before; where the receipt kept them, also its
// permission bits and the attribute record it had or had not.
bool put_attributes(const std::string& host, const HostState& before) {
    // The directory bit 0x10 marks what the entry is and is not an attribute to set, so a folder
    // recorded as 0x12 is asked for as 0x02.
    uint8_t want =
        static_cast<uint8_t>(before.kind == HostState::folder ? before.attr & ~0x10 : before.attr);
    // There was no attribute record before, so the extended attribute is taken away. ENODATA (it
    // is already gone) and ENOTSUP (the file system has none) both leave the wanted state and are
    // no failure.
    if (before.has_record == 0) {
        if (removexattr(host.c_str(), "user.DOSATTRIB") != 0 && errno != ENODATA &&
            errno != ENOTSUP)
            return false;
    } else if (before.has_record == 1 || host_get_attributes(host) != before.attr) {
        // A record known to have existed is written even when the attributes already read the
        // same, so that it exists again. When its former presence is unknown, only differing
        // attributes are written.
        if (host_set_attributes(host, want) != 0) return false;
    }
    // A negative mode means no permission bits were recorded. This step comes last so that the
    // recorded mode stands, whatever the attribute step did.
    return before.mode < 0 || chmod(host.c_str(), static_cast<mode_t>(before.mode)) == 0;
}

bool read_receipt(const std::string& folder, std::vector<std::string>* lines) {
    std::string path = folder + "/" + kReceiptName;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buffer[8192];
    std::string line;
    while (std::fgets(buffer, sizeof buffer, f)) {
        line += buffer;
        // fgets hands over at most 8191 characters at a time, so a longer line arrives in pieces
        // and is gathered here until its newline shows.
        if (line.back() != '\n') continue;
        line.pop_back();
        lines->push_back(line);
        line.clear();
    }
    if (!line.empty()) lines->push_back(line);
    std::fclose(f);
    return true;
}

}  // namespace

std::string change_receipt_machine(const char* folder) {
    std::vector<std::string> lines;
    if (!read_receipt(folder, &lines)) return "";
    for (const std::string& l : lines)
        if (l.rfind("machine: ", 0) == 0) return l.substr(9);
    return "";
}

namespace {

// Puts one recorded path of a disk image back, through the DOS services (an image has no host
// file of its own to work on). False when it was kept or failed.
bool undo_on_image(const Recorded& r, const std::string& receipt, bool force, bool dry_run,
                   UndoStep* step) {
    const char* dos = r.dos.c_str();
    HostState now;
    image_state(r.dos, false, "", &now);
    auto same = [&](const HostState& want) {
        if (now.kind != want.kind) return false;
        if (now.kind != HostState::file) return true;
        HostState hashed;
        return now.size == want.size && image_state(r.dos, true, "", &hashed) &&
               hashed.sha == want.sha;
    };
    auto kept = [&](const std::string& why) {
        step->kept = true;
        step->why = why;
        return false;
    };
    step->action = "nothing";
    // A file must match in contents, attributes, date and time to need nothing. For a folder the
    // date is left out, and for an absent path there is nothing further to compare.
    if (same(r.before) &&
        (now.kind == HostState::absent ||
         (now.attr == r.before.attr && (now.kind == HostState::folder ||
                                        (now.date == r.before.date && now.time == r.before.time)))))
        return true;
    // Only a known state after can show a later change. Where the receipt has none, the path is
    // put back without this check, just as with force.
    if (r.after_known && !force && !same(r.after)) return kept("changed since the installation");
    // A file in the way goes first (its read-only bit with it).
    auto remove_now = [&]() {
        // Removes a folder only when it is empty. DOS refuses to delete a read-only file, so its
        // attributes are cleared first; an absent path counts as removed.
        if (now.kind == HostState::folder) return dos_remove_dir(dos) == 0;
        if (now.kind == HostState::file)
            return (now.attr & 0x01 ? dos_set_attributes(dos, 0) : 0) == 0 && dos_delete(dos) == 0;
        return true;
    };
    if (r.before.kind == HostState::absent) {
        step->action = now.kind == HostState::folder ? "remove folder" : "delete";
        if (!dry_run && !remove_now())
            return kept(now.kind == HostState::folder ? "the folder is not empty"
                                                      : "cannot delete it");
        return true;
    }
    if (r.before.kind == HostState::folder) {
        step->action = now.kind == HostState::folder ? "restore" : "make folder";
        if (dry_run) return true;
        if (now.kind == HostState::file && !remove_now())
            return kept("cannot delete the file in its place");
        if (now.kind != HostState::folder && dos_make_dir(dos) != 0)
            return kept("cannot make the folder");
        if ((r.before.attr & ~0x10) != (now.attr & ~0x10) &&
            dos_set_attributes(dos, static_cast<uint8_t>(r.before.attr & ~0x10)) != 0)
            return kept("cannot set its attributes");
        return true;
    }
    step->action = "restore";
    if (dry_run) return true;
    if (r.before.blob.empty()) return kept("the receipt holds no copy of it");
    // The bytes go to a temporary name beside the file, are checked, then take its place.
    std::string temp = r.dos.substr(0, dos_last_backslash(r.dos) + 1) + "KVUNDO.$$$";
    (void)dos_set_attributes(temp.c_str(), 0);
    (void)dos_delete(temp.c_str());
    int handle = -1;
    bool ok = dos_create(temp.c_str(), 0, &handle) == 0;
    std::string bytes = ok ? read_limited(receipt + "/" + r.before.blob, r.before.size) : "";
    size_t done = 0;
    // The stored copy must have the recorded size and hash before a byte of it is written, so a
    // damaged receipt cannot replace the user's file. A short write counts as a failure too.
    ok = ok && bytes.size() == r.before.size && sha256_of(bytes) == r.before.sha &&
         dos_write(handle, bytes.data(), bytes.size(), &done) == 0 && done == bytes.size();
    if (handle >= 0) {
        // The date goes in through the open handle, after the last write. The handle is closed on
        // failure as well, before the temporary file is deleted.
        if (ok) ok = dos_set_file_time(handle, r.before.date, r.before.time) == 0;
        if (dos_close(handle) != 0) ok = false;
    }
    // The order matters: what stands at the path is removed only once the temporary file is whole,
    // and the DOS rename needs the name free. Attributes come last; the mask 0x27 keeps read-only,
    // hidden, system and archive, so a recorded 0x21 stays 0x21.
    ok = ok && remove_now() && dos_rename(temp.c_str(), dos) == 0 &&
         dos_set_attributes(dos, static_cast<uint8_t>(r.before.attr & 0x27)) == 0;
    if (!ok) {
        (void)dos_delete(temp.c_str());
        return kept("cannot put it back");
    }
    return true;
}

}  // namespace

std::string change_receipt_outcome(const char* folder) {
    std::vector<std::string> lines;
    if (!read_receipt(folder, &lines) || lines.empty()) return "";
    std::string text;
    // Each outcome line starts the text anew, and failure lines count only after one. "outcome:
    // failed" followed by "failure: disk" gives "failed", a newline and "disk"; without an outcome
    // line the answer is "interrupted".
    for (const std::string& l : lines) {
        if (l.rfind("outcome: ", 0) == 0)
            text = l.substr(9);
        else if (!text.empty() && l.rfind("failure: ", 0) == 0)
            text += "\n" + l.substr(9);
    }
    return text.empty() ? "interrupted" : text;
}

int change_undo(const char* folder, bool force, bool dry_run, std::vector<UndoStep>* steps,
                std::string* error) {
    std::vector<std::string> lines;
    std::string dir = folder;
    if (!read_receipt(dir, &lines) || lines.empty() || lines[0] != "installation receipt") {
        *error = dir + " holds no installation receipt (" + kReceiptName + ")";
        return 2;
    }
    // One entry for each path, in the order of first change, with the map giving its position. A
    // change line is path, tab, operation, tab, state; lines with fewer than two tabs, such as the
    // heading, are passed over.
    std::vector<Recorded> paths;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        size_t t1 = l.find('\t');
        if (t1 == std::string::npos) continue;
        size_t t2 = l.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        std::string dos = l.substr(0, t1), op = l.substr(t1 + 1, t2 - t1 - 1),
                    state = l.substr(t2 + 1);
        auto at = index.find(dos);
        if (op == "after") {
            if (at == index.end()) continue;
            paths[at->second].after_known = true;
            paths[at->second].after = parse_state(state);
            continue;
        }
        if (at == index.end()) {
            // Only the first line of a path can supply its state before, since later ones describe
            // what the installation itself had made. A path first met without a usable state is
            // not recorded, and its after lines are then ignored.
            if (state.rfind("before ", 0) != 0 || state == "before seen") continue;
            index[dos] = paths.size();
            Recorded r;
            r.dos = dos;
            r.first = i;
            r.before = parse_state(state.substr(7));
            paths.push_back(r);
        } else {
            // A change begun after the last state after was written: what it left is unknown.
            paths[at->second].after_known = false;
        }
    }
    // Folders the installation removed come back first, shallow ones before deep ones, so that
    // what they held can be put back into them.
    std::vector<const Recorded*> folders;
    for (const Recorded& r : paths)
        if (r.before.kind == HostState::folder) folders.push_back(&r);
    // A folder's path is longer than its parent's, so sorting by length puts parents first: C:\A
    // (4 characters) comes before C:\A\B (6).
    std::stable_sort(folders.begin(), folders.end(), [](const Recorded* a, const Recorded* b) {
        return a->dos.size() < b->dos.size();
    });
    for (const Recorded* r : folders) {
        HostPath hp;
        if (dry_run || host_resolve(r->dos.c_str(), &hp) != 0 || hp.exists) continue;
        if (hp.image)
            (void)dos_make_dir(r->dos.c_str());
        else
            mkdir(hp.host.c_str(), 0777);
    }
    int result = 0;
    // Counts down without going below zero in an unsigned index: three entries give 2, 1, 0 and an
    // empty list gives no pass. A file recorded after its new folder is thus deleted before the
    // folder is tried.
    for (size_t k = paths.size(); k-- > 0;) {
        const Recorded& r = paths[k];
        UndoStep step;
        step.dos = r.dos;
        HostPath hp;
        int resolved = host_resolve(r.dos.c_str(), &hp);
        // With its parent folder gone, a path that did not exist before is already as it was, so
        // this is no failure.
        if (resolved == DOS_ENOPATH && r.before.kind == HostState::absent) {
            step.action = "nothing";
            steps->push_back(step);
            continue;
        }
        if (int rc = resolved) {
            step.action = "nothing";
            step.kept = true;
            step.why =
                "the path cannot be reached on this machine (DOS error " + std::to_string(rc) + ")";
            steps->push_back(step);
            result = 1;
            continue;
        }
        if (hp.image) {
            if (!undo_on_image(r, dir, force, dry_run, &step)) result = 1;
            steps->push_back(step);
            continue;
        }
        const std::string& host = hp.host;
        HostState now = host_state(host, true);
        // Stricter than same_file: attributes and modification time must match too, and permission
        // bits and the attribute record where the receipt kept them. A file with the right
        // contents but another date therefore still goes through the restore.
        bool is_before =
            same_file(now, host, r.before) &&
            (now.kind == HostState::absent ||
             (now.attr == r.before.attr && (r.before.mode < 0 || now.mode == r.before.mode) &&
              (r.before.has_record < 0 || now.has_record == r.before.has_record) &&
              now.sec == r.before.sec && now.nsec == r.before.nsec));
        if (is_before) {
            step.action = "nothing";
            steps->push_back(step);
            continue;
        }
        // Only kind and contents are compared here, so a changed date or attribute alone does not
        // make the path count as changed by the user.
        if (r.after_known && !force && !same_file(now, host, r.after)) {
            step.action = "nothing";
            step.kept = true;
            step.why = "changed since the installation";
            steps->push_back(step);
            result = 1;
            continue;
        }
        if (r.before.kind == HostState::absent) {
            step.action = now.kind == HostState::folder ? "remove folder" : "delete";
            if (!dry_run) {
                // rmdir takes only an empty folder, so anything the user added keeps the folder in
                // place. The other paths are still worked through, and the result becomes 1.
                bool ok = now.kind == HostState::folder ? rmdir(host.c_str()) == 0
                                                        : unlink(hp.name_host.c_str()) == 0;
                if (!ok) {
                    step.kept = true;
                    step.why =
                        now.kind == HostState::folder && (errno == ENOTEMPTY || errno == EEXIST)
                            ? "the folder is not empty"
                            : std::strerror(errno);
                    result = 1;
                }
            }
        } else if (r.before.kind == HostState::folder) {
            step.action = now.kind == HostState::folder ? "restore" : "make folder";
            if (!dry_run) {
                bool ok = true;
                if (now.kind == HostState::file) ok = unlink(host.c_str()) == 0;
                if (ok && now.kind != HostState::folder) ok = mkdir(host.c_str(), 0777) == 0;
                if (ok) ok = put_attributes(host, r.before);
                // The receipt's one time serves as both access and modification time. For a folder
                // a failure to set it is let pass; for a file further down it counts as a failure.
                struct timespec times[2] = {{r.before.sec, r.before.nsec},
                                            {r.before.sec, r.before.nsec}};
                if (ok) utimensat(AT_FDCWD, host.c_str(), times, 0);
                if (!ok) {
                    step.kept = true;
                    step.why = std::strerror(errno);
                    result = 1;
                }
            }
        } else {
            step.action = "restore";
            if (!dry_run) {
                std::string blob = dir + "/" + r.before.blob;
                // The temporary file sits beside the target, so the rename stays within one file
                // system and replaces the old file in one step.
                std::string temp = host + ".kvundo";
                bool ok = !r.before.blob.empty();
                // A rename cannot put a file over a folder, so a folder in the way must go first,
                // and it goes only when empty.
                if (ok && now.kind == HostState::folder) ok = rmdir(host.c_str()) == 0;
                unlink(temp.c_str());
                std::string sha;
                // The hash is taken while copying and compared before the rename, so a blob that
                // does not match the receipt never reaches the target's name.
                if (ok) ok = copy_hashing(blob, temp, &sha) && sha == r.before.sha;
                if (ok) ok = rename(temp.c_str(), host.c_str()) == 0;
                if (ok) ok = put_attributes(host, r.before);
                struct timespec times[2] = {{r.before.sec, r.before.nsec},
                                            {r.before.sec, r.before.nsec}};
                if (ok) ok = utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
                if (!ok) {
                    unlink(temp.c_str());
                    step.kept = true;
                    step.why = r.before.blob.empty()
                                   ? "the receipt holds no copy of it"
                                   : "cannot put it back: " + std::string(std::strerror(errno));
                    result = 1;
                }
            }
        }
        steps->push_back(step);
    }
    return result;
}
