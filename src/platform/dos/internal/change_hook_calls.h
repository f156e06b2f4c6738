#pragma once
// Private to the platform: the switches of the change hook as the services test them, and the
// calls they make through it. A call is made only while its switch is on, and a switch is
// turned on only by the module that registered the hook; until then every call is a no-op.

#include <string>

#include "platform/dos/change_hook.h"

extern bool g_change_recording;  // changes and handle writes go to the hook
extern bool g_plan_unfilled;     // a plan's copy has folders not yet filled
extern bool g_plan_images;       // a plan copies a disk image before its first change
extern bool g_change_plan;       // the drives stand in a plan's private copy
extern ChangeHook g_change_hook;

inline void change_before(const std::string& dos, const std::string& host, const char* what,
                          const HostPath* found = nullptr) {
    g_change_hook.before(dos, host, what, found);
}
inline void change_after(const std::string& dos, const std::string& host,
                         const HostPath* found = nullptr) {
    g_change_hook.after(dos, host, found);
}
inline void change_image_before(const std::string& dos, const char* what) {
    g_change_hook.image_before(dos, what);
}
inline void change_image_after(const std::string& dos) {
    g_change_hook.image_after(dos);
}
inline void change_write_open(int fd, const struct stat& st) {
    g_change_hook.write_open(fd, st);
}
inline void change_written(int fd, const void* bytes, size_t count) {
    g_change_hook.written(fd, bytes, count);
}
inline void change_write_moved(int fd, int64_t at) {
    g_change_hook.write_moved(fd, at);
}
inline void change_write_cut(int fd, int64_t at) {
    g_change_hook.write_cut(fd, at);
}
inline void change_write_closed(int fd) {
    g_change_hook.write_closed(fd);
}
inline void change_hook_fill(const std::string& folder) {
    g_change_hook.fill(folder);
}
inline void change_hook_look(const std::string& folder, const std::string& upper) {
    g_change_hook.look(folder, upper);
}
inline int change_hook_image_copy(const std::string& image) {
    return g_change_hook.image_copy(image);
}
inline const std::string& change_hook_original(const std::string& folder) {
    return g_change_hook.original(folder);
}
inline bool change_hook_plan_active() {
    return g_change_plan;
}
