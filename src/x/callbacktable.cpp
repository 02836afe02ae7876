/*
 * Keeps one program-wide list of name and procedure pairs, built up by add_callback and handed to
 * Mrm in a single call by register_callbacks; a callback added after that call stays unknown to
 * Mrm until the table is registered again.
 */
#include "x/callbacktable.h"

#include <cstring>

namespace {

std::vector<MrmRegisterArg> &table()
{
    static std::vector<MrmRegisterArg> callbacks;
    return callbacks;
}

} // namespace

const std::vector<MrmRegisterArg> &callback_table()
{
    return table();
}

void add_callback(const char *name, XtCallbackProc proc)
{
    for (MrmRegisterArg &arg : table()) {
        if (strcmp(arg.name, name) == 0) {
            arg.value = reinterpret_cast<XtPointer>(proc);
            return;
        }
    }
    // Only the pointer to the name is stored, so the string must outlive the table.
    table().push_back({const_cast<char *>(name), reinterpret_cast<XtPointer>(proc)});
}

void register_callbacks()
{
    std::vector<MrmRegisterArg> &t = table();
    if (!t.empty())
        MrmRegisterNames(t.data(), MrmCount(t.size()));
}

int callback_tag(XtPointer client_data)
{
    return client_data != nullptr ? *static_cast<int *>(client_data) : 0;
}
