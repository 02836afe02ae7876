#include "callbacks.h"

#include "widgetnames.h"

namespace {

// One entry per callback name the interface file may use, in registration
// order. Subsystems add their callbacks here as they are built.
const MrmRegisterArg registered[] = {
    {const_cast<char *>("hash_enter_widget"), reinterpret_cast<XtPointer>(hash_enter_widget)},
};

} // namespace

const std::vector<MrmRegisterArg> &callback_table()
{
    static const std::vector<MrmRegisterArg> table(std::begin(registered), std::end(registered));
    return table;
}

void register_callbacks()
{
    const auto &table = callback_table();
    MrmRegisterNames(const_cast<MrmRegisterArg *>(table.data()), MrmCount(table.size()));
}

int callback_tag(XtPointer client_data)
{
    return client_data != nullptr ? *static_cast<int *>(client_data) : 0;
}
