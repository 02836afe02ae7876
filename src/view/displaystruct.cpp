/*
 * Implements generic drawables as instances of one entity class, whose callbacks find the ds
 * record through cell 0 of the instance's operation data. add_ds builds a record, enables it and
 * hangs it into a typed window; from then on the class callbacks draw, pick, select, copy and free
 * it. The flags word carries the state between them: changes raise DS_DISPLAY, and ds_displayed
 * lowers it again.
 */
#include "view/displaystruct.h"

#include <cstdio>
#include <new>

#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "view/win3d.h"
#include "x/appmsg.h"

namespace {

// Holds the one class pointer, null until make_ds_entity fills it; the list searches compare
// against it.
entity *&the_class()
{
    static entity *e = nullptr;
    return e;
}

ds *record_of(opdata *data)
{
    return data != nullptr ? static_cast<ds *>(data->cell[0].p) : nullptr;
}

// Placement and colour are set first, so the owner's function draws in the structure's own
// coordinates. It receives the record's data, not the instance's, whose cell 0 is the record
// itself.
void draw_ds(opdata *data)
{
    ds *d = record_of(data);
    if (d == nullptr || !(d->flags & DS_ENABLED) || d->draw == nullptr)
        return;
    set_3D_modmat(d->traf);
    set_3D_coloridx(d->colour);
    d->draw(&d->data);
}

int ds_must_be_displayed(opdata *data)
{
    const ds *d = record_of(data);
    // The result is the flag bit itself, 8 and not 1, so callers may only test it for non-zero.
    return d != nullptr ? (d->flags & DS_DISPLAY) : 0;
}

void ds_displayed(opdata *data)
{
    if (ds *d = record_of(data))
        d->flags &= ~DS_DISPLAY;
}

int ds_pick_select(opdata *data, opdata *, float pixel[2], float matrix[16], float *)
{
    ds *d = record_of(data);
    // A structure without a pick test is never hit.
    if (d == nullptr || d->pick == nullptr)
        return 0;
    // The owner's function takes the matrix before the pixel, the reverse of the class callback.
    return d->pick(&d->data, matrix, pixel);
}

void ds_select(opdata *data, opdata *, int on)
{
    ds *d = record_of(data);
    if (d == nullptr)
        return;
    const int32_t before = d->flags;
    if (on)
        d->flags |= DS_SELECTED;
    else
        d->flags &= ~DS_SELECTED;
    // Selecting what is already selected leaves the flags equal and asks for no redraw.
    if (d->flags != before)
        d->flags |= DS_CHANGED | DS_DISPLAY;
}

int ds_selected(opdata *data, opdata *)
{
    const ds *d = record_of(data);
    return d != nullptr ? (d->flags & DS_SELECTED) : 0;
}

void ds_free_data(opdata *data)
{
    free_ds(record_of(data));
    // Clearing the cell keeps later callbacks off the freed record; record_of then gives null,
    // which they accept.
    if (data != nullptr)
        data->cell[0].p = nullptr;
}

void ds_copy_data(opdata *dst, opdata *src, int)
{
    copy_opdata(dst, src);
    // copy_opdata has put the source's pointer into the cell. Replacing it with a duplicate gives
    // each instance its own record, so that freeing one leaves the other intact.
    dst->cell[0].p = dup_ds(record_of(src));
}

void ds_print_data(opdata *data)
{
    print_ds(record_of(data));
}

int ds_save_undo(display_callback **instance, opdata *snapshot)
{
    if (instance == nullptr || *instance == nullptr || snapshot == nullptr)
        return 0;
    snapshot->cell[0].p = dup_ds(record_of(&(*instance)->data));
    return 1;
}

void ds_restore_undo(opdata *data, opdata *snapshot)
{
    if (data == nullptr || snapshot == nullptr)
        return;
    free_ds(record_of(data));
    // The snapshot is duplicated rather than handed over, so it keeps its own record after the
    // restore.
    data->cell[0].p = dup_ds(record_of(snapshot));
}

ds *find_in(display_callback *list, ds_draw_func draw)
{
    // The class is compared first because cell 0 holds a ds only in instances of this class.
    for (display_callback *i = list; i != nullptr; i = i->next)
        if (i->entity == the_class() && record_of(&i->data) != nullptr &&
            record_of(&i->data)->draw == draw)
            return record_of(&i->data);
    return nullptr;
}

} // namespace

ds *make_ds(Pixel colour, const opdata *data, ds_draw_func draw, ds_pick_func pick)
{
    auto *d = new (std::nothrow) ds{};
    if (d == nullptr) {
        app_message("make_ds", "cannot allocate\n");
        return nullptr;
    }
    d->flags = DS_CHANGED | DS_DISPLAY;
    d->colour = colour;
    matrix4copy(d->traf, matrix4identity);
    copy_opdata(&d->data, data);
    d->draw = draw;
    d->pick = pick;
    return d;
}

void free_ds(ds *d)
{
    delete d;
}

ds *dup_ds(const ds *d)
{
    if (d == nullptr)
        return nullptr;
    return new (std::nothrow) ds(*d);
}

void print_ds(const ds *d)
{
    if (d == nullptr)
        return;
    printf("ds flags %lx clr %d\n", (unsigned long)d->flags, int(d->colour));
    printf("ds traf\n");
    matrix4print(d->traf);
}

int32_t ds_flags(ds *d, int32_t set, int32_t clear)
{
    if (d == nullptr)
        return 0;
    // Clearing comes after setting, so a bit named in both ends up clear. Naming DS_ENABLED in
    // either mask also marks a redraw, even if its value stays: disabling a record with flags 0x10
    // leaves 0x09.
    d->flags = (d->flags | set) & ~clear;
    if ((set | clear) & DS_ENABLED)
        d->flags |= DS_CHANGED | DS_DISPLAY;
    return d->flags;
}

void ds_traf_io(ds *d, int32_t write, int32_t slot, matrix4 m)
{
    if (d == nullptr)
        return;
    if (!write) {
        matrix4copy(m, d->traf);
        return;
    }
    matrix4copy(d->traf, m);
    // A write with another slot stores the matrix silently, without asking for a redraw.
    if (slot == 1)
        d->flags |= DS_TRAF_CHANGED | DS_CHANGED | DS_DISPLAY;
}

const float *ds_traf(const ds *d)
{
    return d != nullptr ? d->traf : nullptr;
}

void ds_transform(ds *d, const matrix4 m)
{
    if (d == nullptr)
        return;
    matrix4 t;
    // The product goes to a temporary because d->traf is also an input; ds_traf_io then stores it
    // and sets the change marks.
    matrix4mult(t, d->traf, m);
    ds_traf_io(d, 1, 1, t);
}

int32_t set_ds_enabled(ds *d, int32_t on)
{
    if (d == nullptr)
        return 0;
    ds_flags(d, on ? DS_ENABLED : 0, on ? 0 : DS_ENABLED);
    return (d->flags & DS_ENABLED) ? 1 : 0;
}

int32_t ds_enabled(const ds *d)
{
    return d != nullptr && (d->flags & DS_ENABLED) ? 1 : 0;
}

int32_t add_ds(typed_window *tw, int32_t fixed, Pixel colour, const opdata *data, ds_draw_func draw,
               ds_pick_func pick)
{
    ds *d = make_ds(colour, data, draw, pick);
    if (d == nullptr)
        return 0;
    // make_ds leaves the record disabled, and draw_ds skips disabled ones.
    set_ds_enabled(d, 1);
    opdata instance;
    clear_opdata(&instance);
    instance.cell[0].p = d;
    const int32_t id = fixed ? add_fixed_display_callback(tw, make_ds_entity(), &instance)
                             : add_display_callback(tw, make_ds_entity(), &instance);
    // No instance has taken the record over, so it is freed here.
    if (id < 0) {
        free_ds(d);
        return 0;
    }
    return id;
}

ds *find_ds(typed_window *tw, ds_draw_func draw)
{
    return tw != nullptr ? find_in(tw->world, draw) : nullptr;
}

ds *find_ds_fixed(typed_window *tw, ds_draw_func draw)
{
    return tw != nullptr ? find_in(tw->window_fixed, draw) : nullptr;
}

ds *first_ds(typed_window *tw)
{
    if (tw == nullptr)
        return nullptr;
    for (display_callback *i = tw->world; i != nullptr; i = i->next)
        if (i->entity == the_class())
            return record_of(&i->data);
    return nullptr;
}

entity *make_ds_entity()
{
    entity *&e = the_class();
    if (e == nullptr)
        e = make_entity("ds", 6, draw_ds, ds_must_be_displayed, ds_displayed, ds_pick_select,
                        ds_select, ds_selected, dummy_options_func, ds_free_data, ds_copy_data,
                        ds_print_data, ds_save_undo, ds_restore_undo);
    return e;
}

entity *ds_entity()
{
    // Unlike make_ds_entity this never creates the class, so it gives null before the first
    // structure is added or the class is made.
    return the_class();
}
