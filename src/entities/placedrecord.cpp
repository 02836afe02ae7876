/*
 * Holds the shared behaviour of records that carry a placed frame: reading and writing its
 * matrices, dragging, snapping, selecting and resetting. A drag saves traf in start, recomputes
 * traf from start at each step, and copies start back on cancel. Writes to traf pass through
 * placed_matrix_io, which leaves the inverse to be recomputed at its next read.
 * add_placed_properties ties these functions to property names for an entity class.
 */
#include "entities/placedrecord.h"

#include "framework/entity.h"
#include "linalg/matrix4.h"
#include "view/redraw.h"

void placed_chk_itraf(placed_record *r, const char *name)
{
    if (r == nullptr || (r->flags & PLACED_ITRAF_STALE) == 0)
        return;
    // The flag goes down before the inversion, so a singular traf is reported once and not again
    // until traf is next written.
    r->flags &= ~PLACED_ITRAF_STALE;
    matrix4itraf(r->itraf, r->traf, name);
}

float *placed_matrix_slot(placed_record *r, int32_t slot, const char *chk_name)
{
    if (r == nullptr)
        return nullptr;
    // Slot 1 is the only one with work to do before its pointer is handed out. Numbers outside 1
    // to 3 fall through to traf.
    switch (slot) {
    case SLOT_ITRAF:
        placed_chk_itraf(r, chk_name);
        return r->itraf;
    case SLOT_START:
        return r->start;
    case SLOT_HOME:
        return r->home;
    default:
        return r->traf;
    }
}

void placed_matrix_io(placed_record *r, int32_t slot, int32_t write, matrix4 m,
                      const char *chk_name)
{
    float *s = placed_matrix_slot(r, slot, chk_name);
    if (s == nullptr || m == nullptr)
        return;
    if (!write) {
        matrix4copy(m, s);
        return;
    }
    matrix4copy(s, m);
    // Compares the address rather than the slot number, so any number that resolves to traf marks
    // the inverse stale. Writes to start, home or itraf raise no flags.
    if (s == r->traf)
        r->flags |= PLACED_ITRAF_STALE | PLACED_CHANGED_DISPLAY;
}

uint32_t placed_flags(placed_record *r, uint32_t set, uint32_t clear)
{
    if (r == nullptr)
        return 0;
    // Clear is applied last, so a bit given in both masks ends up off. Flags 0x0010 with set
    // 0x1001 and clear 0x0010 become 0x1001.
    r->flags = (r->flags | set) & ~clear;
    return r->flags;
}

void apply_snap_to_matrix(const opcell *cells, matrix4 m)
{
    if (cells == nullptr || m == nullptr)
        return;
    // The three cells from OP_ARG on are the snap matrix, the kind and the grid. Kinds 1, 3 and 6
    // read the matrix and leave m alone when it is null; kind 4 needs just the grid.
    const float *snap = static_cast<const float *>(cells[OP_ARG].p);
    grid *g = static_cast<grid *>(cells[OP_ARG + 2].p);
    switch (cells[OP_ARG + 1].i) {
    case 1:
        if (snap != nullptr)
            matrix4copytranslation(m, snap);
        break;
    case 3:
        if (snap != nullptr)
            matrix4copy(m, snap);
        break;
    case 4:
        matrix4snap(m, g);
        break;
    case 6: {
        if (snap == nullptr)
            break;
        matrix4 rotation, translation;
        // Starts from the identity so that the elements outside the 3x3 part are defined before
        // the product.
        matrix4copy(rotation, matrix4identity);
        matrix4copy3x3(rotation, snap);
        rotation[12] = rotation[13] = rotation[14] = 0.0f;
        matrix4copy(translation, matrix4identity);
        // The translation sits in elements 3, 7 and 11. It is snapped in a matrix of its own, so
        // the rotation has no part in the snapping.
        translation[3] = m[3];
        translation[7] = m[7];
        translation[11] = m[11];
        matrix4snap(translation, g);
        // With the translation on the left, the rotation acts first and the snapped position comes
        // through unrotated.
        matrix4mult(m, translation, rotation);
        break;
    }
    default:
        break;
    }
}

// ---- Entity slots and property operations -------------------------------------

placed_record *placed_of(const opdata *data)
{
    return data != nullptr ? static_cast<placed_record *>(data->cell[0].p) : nullptr;
}

int placed_must_be_displayed(opdata *data)
{
    placed_record *r = placed_of(data);
    return r != nullptr ? int(r->flags & PLACED_MUST_DISPLAY) : 0;
}

void placed_displayed(opdata *data)
{
    // Drops just the display bit; PLACED_CHANGED stays set for whoever tracks changes.
    placed_flags(placed_of(data), 0, PLACED_MUST_DISPLAY);
}

void placed_select(opdata *data, opdata *, int on)
{
    placed_record *r = placed_of(data);
    if (r == nullptr)
        return;
    // The old flags are kept so that selecting an already selected record does not mark it
    // changed. The redraw is requested either way.
    const uint32_t old = r->flags;
    if (on)
        r->flags |= PLACED_SELECTED;
    else
        r->flags &= ~PLACED_SELECTED;
    if (r->flags != old)
        r->flags |= PLACED_CHANGED_DISPLAY;
    request_current_window_display();
}

int placed_selected(opdata *data, opdata *)
{
    placed_record *r = placed_of(data);
    return r != nullptr ? int(r->flags & PLACED_SELECTED) : 0;
}

void placed_save_start(opdata *data)
{
    placed_record *r = placed_of(data);
    // Has to run before placed_transform, which builds on start and not on traf.
    if (r != nullptr)
        matrix4copy(r->start, r->traf);
}

void placed_transform(opdata *data, void *argument)
{
    placed_record *r = placed_of(data);
    const auto *cells = static_cast<const opcell *>(argument);
    if (r == nullptr || cells == nullptr || cells[OP_WORLD_MATRIX].p == nullptr)
        return;
    matrix4 m;
    // Every step multiplies the saved start, not the current traf, so successive drag steps do not
    // add up and snapping errors do not accumulate.
    matrix4mult(m, static_cast<const float *>(cells[OP_WORLD_MATRIX].p), r->start);
    matrix4snap(m, static_cast<grid *>(cells[OP_SNAP_GRID].p));
    placed_matrix_io(r, SLOT_TRAF, 1, m, nullptr);
}

void placed_finish(opdata *data, int cancel)
{
    placed_record *r = placed_of(data);
    // Without a cancel there is nothing to do: traf already holds the last step. The restore is a
    // normal write, so the inverse goes stale and the record is displayed again.
    if (r != nullptr && cancel)
        placed_matrix_io(r, SLOT_TRAF, 1, r->start, nullptr);
}

void placed_get_key_position(opdata *data, void *argument)
{
    placed_record *r = placed_of(data);
    auto *cells = static_cast<opcell *>(argument);
    if (r == nullptr || cells == nullptr)
        return;
    cells[OP_ARG].d = r->traf[3];
    cells[OP_ARG + 1].d = r->traf[7];
    cells[OP_ARG + 2].d = r->traf[11];
    // OP_ARG + 4 is cell 9; cell 8 is not written.
    cells[OP_ARG + 4].l = 0;
    cells[OP_ARG + 4].i = 1;
}

void placed_set_key_position(opdata *data, void *argument)
{
    placed_record *r = placed_of(data);
    const auto *cells = static_cast<const opcell *>(argument);
    if (r == nullptr || cells == nullptr)
        return;
    const int32_t a = cells[OP_ARG].i;
    if (a < 0 || a > 2)
        return;
    matrix4 m;
    placed_matrix_io(r, SLOT_TRAF, 0, m, nullptr);
    // Axis a picks the row, so a = 1 writes element 7, the y translation. The edit is made on a
    // copy and written back, which sets the flags a direct write to traf would miss.
    m[4 * a + 3] = float(cells[OP_ARG + 1].d);
    placed_matrix_io(r, SLOT_TRAF, 1, m, nullptr);
    request_current_window_display();
}

void placed_reset_traf(opdata *data, void *)
{
    placed_record *r = placed_of(data);
    if (r != nullptr)
        placed_matrix_io(r, SLOT_TRAF, 1, r->home, nullptr);
}

void placed_set_snap(opdata *data, void *argument)
{
    placed_record *r = placed_of(data);
    if (r == nullptr || argument == nullptr)
        return;
    matrix4 m;
    placed_matrix_io(r, SLOT_TRAF, 0, m, nullptr);
    // Kinds that change nothing still write traf back, so the record is marked changed even then.
    apply_snap_to_matrix(static_cast<const opcell *>(argument), m);
    placed_matrix_io(r, SLOT_TRAF, 1, m, nullptr);
}

void add_placed_properties(entity *cls, const placed_class_ops &ops)
{
    // A row without an operation is one the class does not have.
    const struct {
        const char *name;
        preop_func preop;
        op_func op;
        postop_func postop;
        int32_t undoable;
    } rows[] = {
        {"selection", placed_save_start, placed_transform, placed_finish, 0},
        {"undo", dummy_preop_func, ops.undo ? dummy_op_func : nullptr, dummy_postop_func, 1},
        {"get_key_position", dummy_preop_func, placed_get_key_position, dummy_postop_func, 0},
        {"set_key_position", dummy_preop_func, placed_set_key_position, dummy_postop_func, 1},
        {"transformation", placed_save_start, placed_transform, placed_finish, 1},
        {"trans_edit", placed_save_start, placed_transform, placed_finish, 1},
        {"setaxis", dummy_preop_func, ops.setaxis, dummy_postop_func, 0},
        {"reset_traf", dummy_preop_func, placed_reset_traf, dummy_postop_func, 1},
        {"get_snap", dummy_preop_func, ops.get_snap, dummy_postop_func, 0},
        {"set_snap", dummy_preop_func, placed_set_snap, dummy_postop_func, 1},
    };
    // One cleared set of defaults is handed to every row that is added.
    opdata cleared;
    clear_opdata(&cleared);
    for (const auto &r : rows)
        if (r.op != nullptr)
            add_entity_property(cls, add_property(r.name), r.preop, r.op, r.postop, &cleared,
                                r.undoable);
}
