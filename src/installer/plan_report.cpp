// Printing a plan: what the private copy of the drives holds against the drives.

#include "installer/plan_report.h"

#include <algorithm>
#include <cstdio>

#include "editors/program_groups.h"

namespace {

// Counted per text, not for both together. plan_unified_diff fills a table of (n + 1) * (m + 1)
// counters, so two texts at the limit already need 4001 * 4001, about 16 million; doubling the
// limit would need four times as many.
constexpr size_t kDiffLinesLimit = 4000;

// Splits at LF and drops one CR before it, so the kind of line end never shows as a difference. A
// closing line end adds no empty line: "A\r\nB\r\n" and "A\nB" both give A and B, and an empty
// text gives no lines.
std::vector<std::string> dos_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Text as DOS keeps it: no NUL and no control bytes but tab, CR, LF, form feed and a closing
// Ctrl-Z.
bool is_text(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1A && i + 1 == bytes.size()) continue;
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') return false;
    }
    return true;
}

// The compare is case-sensitive, so only an upper-case extension matches; a bare ".GRP" is too
// short to count.
bool is_group_file(const std::string& dos) {
    return dos.size() > 4 && dos.compare(dos.size() - 4, 4, ".GRP") == 0;
}

// Reads the group through its path, not from the bytes held in the PlanChange, so the items are
// those the path gives at the moment of the call. Their strings go into the result before
// group_free.
std::string group_items(const std::string& dos) {
    GroupRecord group;
    if (read_group_file(dos.c_str(), &group) != 0) return "    (not a readable group file)\n";
    std::string out =
        "    group \"" + group.name + "\", " + std::to_string(group.items.size()) + " item(s):\n";
    for (const GroupItem& item : group.items)
        out += "      " + item.strings[0] + "  ->  " + item.strings[1] + "\n";
    group_free(&group);
    return out;
}

std::string hex2(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", v);
    return text;
}

}  // namespace

std::string plan_unified_diff(const std::string& before, const std::string& after,
                              const std::string& name) {
    std::vector<std::string> a = dos_lines(before), b = dos_lines(after);
    if (a == b) return "";
    if (a.size() > kDiffLinesLimit || b.size() > kDiffLinesLimit)
        return "    (too many lines to show a difference)\n";
    size_t n = a.size(), m = b.size();
    // Longest common subsequence, from the ends, so that the walk below goes forward.
    std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
    // lcs[i][j] is the common length of the lines from a[i] and b[j] to the ends; the extra row
    // and column stay 0 for a side that has run out. The index is tested before it is decremented
    // because a size_t cannot go below 0.
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] =
                a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    struct Op {
        char kind;  // ' ', '-', '+'
        size_t ai, bi;
    };
    std::vector<Op> ops;
    size_t i = 0, j = 0;
    // Equal lines are taken together; otherwise the walk skips the line whose loss keeps the
    // longer common rest. A tie takes the old line first, so X replaced by Y gives -X, then +Y.
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j])
            ops.push_back({' ', i++, j++});
        else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1]))
            ops.push_back({'-', i++, j});
        else
            ops.push_back({'+', i, j++});
    }
    std::string out = "--- " + name + "\n+++ " + name + " (after)\n";
    const size_t context = 3;
    size_t k = 0;
    while (k < ops.size()) {
        if (ops[k].kind == ' ') {
            ++k;
            continue;
        }
        // k is the first change of the hunk. Near the start of the text there may be fewer than
        // three lines of context.
        size_t start = k >= context ? k - context : 0;
        size_t end = k;
        // A hunk goes on while changes are less than two contexts apart.
        for (size_t last = k; end < ops.size(); ++end) {
            // Six equal lines between two changes still join them, as their contexts would touch;
            // a seventh ends the hunk. The next hunk therefore cannot repeat lines of this one.
            if (ops[end].kind != ' ')
                last = end;
            else if (end - last > 2 * context)
                break;
        }
        // Cuts the equal lines the scan ran over, then gives back up to three. With a lone change
        // at op 10 the scan ends at 17, is cut to 11, and stop becomes 14.
        size_t stop = end;
        while (stop > k && ops[stop - 1].kind == ' ') --stop;
        stop = std::min(ops.size(), stop + context);
        size_t a_count = 0, b_count = 0;
        for (size_t x = start; x < stop; ++x) {
            if (ops[x].kind != '+') ++a_count;
            if (ops[x].kind != '-') ++b_count;
        }
        // Line numbers count from 1, but a side without lines in the hunk keeps its 0-based index:
        // filling an empty file with two lines gives "@@ -0,0 +1,2 @@".
        size_t a_from = ops[start].ai + (a_count ? 1 : 0),
               b_from = ops[start].bi + (b_count ? 1 : 0);
        out += "@@ -" + std::to_string(a_from) + "," + std::to_string(a_count) + " +" +
               std::to_string(b_from) + "," + std::to_string(b_count) + " @@\n";
        for (size_t x = start; x < stop; ++x) {
            const std::string& line = ops[x].kind == '+' ? b[ops[x].bi] : a[ops[x].ai];
            out += ops[x].kind + line + "\n";
        }
        k = stop;
    }
    return out;
}

std::string plan_report(const std::vector<PlanChange>& changes) {
    std::string out = "Plan of the installation (nothing has been changed):\n";
    size_t made = 0, created = 0, changed = 0, deleted = 0;
    for (const PlanChange& c : changes) {
        switch (c.kind) {
            case PlanChange::folder_made:
                out += "make folder  " + c.dos + "\n";
                ++made;
                break;
            case PlanChange::folder_removed:
                out += "remove folder  " + c.dos + "\n";
                break;
            case PlanChange::file_created:
                out += "create  " + c.dos + "  (" + std::to_string(c.size_after) + " bytes)\n";
                if (is_group_file(c.dos)) out += group_items(c.dos);
                ++created;
                break;
            case PlanChange::file_deleted:
                out += "delete  " + c.dos + "  (" + std::to_string(c.size_before) + " bytes)\n";
                ++deleted;
                break;
            // A change may be of attributes or date alone; then this one line is the whole entry,
            // for example "change  C:\A.SYS  attributes 20h -> 21h".
            case PlanChange::file_changed: {
                out += "change  " + c.dos;
                if (c.bytes_differ)
                    out += "  (" + std::to_string(c.size_before) + " -> " +
                           std::to_string(c.size_after) + " bytes)";
                if (c.attr_before != c.attr_after)
                    out += "  attributes " + hex2(c.attr_before) + " -> " + hex2(c.attr_after);
                if (c.time_differs) out += "  new date";
                out += "\n";
                // Group files are tried first, so they get their items and not a diff. The size
                // tests below allow a diff only when the held bytes are the whole file on both
                // sides; otherwise the sizes above must do.
                if (c.bytes_differ && is_group_file(c.dos))
                    out += group_items(c.dos);
                else if (c.bytes_differ && is_text(c.bytes_before) && is_text(c.bytes_after) &&
                         (c.size_before == c.bytes_before.size() &&
                          c.size_after == c.bytes_after.size()))
                    out += plan_unified_diff(c.bytes_before, c.bytes_after, c.dos);
                ++changed;
                break;
            }
        }
    }
    out += std::to_string(made) + " folder(s) made, " + std::to_string(created) +
           " file(s) created, " + std::to_string(changed) + " changed, " + std::to_string(deleted) +
           " deleted.\n";
    return out;
}
