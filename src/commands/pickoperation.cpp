#include "commands/pickoperation.h"

#include "framework/entity.h"
#include "view/picking.h"

pick_operation make_pick_operation(const pick_selection *candidate)
{
    pick_operation block{};
    if (candidate != nullptr)
        for (int i = 0; i < OPDATA_CELLS; i++)
            block.cell[i] = candidate->pick_data.cell[i];
    return block;
}

void run_pick_operation(const pick_selection *candidate, int32_t property, pick_operation *block)
{
    if (candidate == nullptr || candidate->instance == nullptr || property < 0)
        return;
    for (int32_t phase = 0; phase <= 2; phase++)
        do_property_phase(candidate->instance, property, int32_t(select_mode::all), phase, block,
                          0);
}

void read_pick_operation(const pick_selection *candidate, int32_t property, pick_operation *block)
{
    if (candidate == nullptr || candidate->instance == nullptr || property < 0)
        return;
    display_callback *instance = candidate->instance;
    entity_property *ep =
        instance->entity != nullptr ? find_entity_property(instance->entity, property) : nullptr;
    if (ep == nullptr)
        return;
    // The three handlers without the undo steps of the phases: a read
    // neither takes a snapshot nor commits what an undo left pending, so
    // repeated undo steps still walk back after the fields are refreshed.
    if (ep->preop != nullptr)
        ep->preop(&instance->data);
    if (ep->op != nullptr)
        ep->op(&instance->data, block);
    if (ep->postop != nullptr)
        ep->postop(&instance->data, 0);
}
