// Model files: every kind of record tree the kernel builds is saved and
// loaded back the same (shared records shared, links in place), a second
// save gives the same bytes, damaged pairs are refused whole, and a failed
// save leaves the previous pair as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "build/animation.h"
#include "build/timecurve.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbsimage.h"
#include "core/nurbswalk.h"
#include "model/modelfile.h"
#include "nurbs_testutil.h"
#include "stdout_capture.h"

namespace fs = std::filesystem;
using namespace nurbstest;

namespace {

std::vector<uint8_t> file_bytes(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void put_bytes(const fs::path &p, const std::vector<uint8_t> &b)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

nurbs *sweep_with_defcurves();

class ModelFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kurvo-modelfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The sweep builder keeps a working record between builds: make it
        // exist before counting the records alive.
        static bool warmed = [] {
            nurbsdel(sweep_with_defcurves());
            return true;
        }();
        (void)warmed;
        live = nurbs_live_count();
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        EXPECT_EQ(nurbs_live_count(), live) << "records left alive";
    }
    fs::path enn(const char *name = "m") const { return dir / (std::string(name) + ".enn"); }
    fs::path dyn(const char *name = "m") const { return dir / (std::string(name) + ".dyn"); }
    int32_t save(nurbs *root, const char *name = "m")
    {
        return write_model_file_in(dir.c_str(), name, root, 0);
    }
    nurbs *load(const char *name = "m", int32_t *failed = nullptr)
    {
        return read_model_file(dir.c_str(), name, failed);
    }
    // Loads the pair of these bytes, which must be refused whole (nothing of
    // it left alive), and returns what the load printed.
    std::string load_refused(const std::vector<uint8_t> &e, const std::vector<uint8_t> &d)
    {
        put_bytes(enn("bad"), e);
        put_bytes(dyn("bad"), d);
        const int64_t alive = nurbs_live_count();
        testing::internal::CaptureStdout();
        int32_t failed = 0;
        nurbs *got = load("bad", &failed);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(failed, 1);
        EXPECT_NE(out.find("not loaded"), std::string::npos) << out;
        EXPECT_EQ(nurbs_live_count(), alive) << "records of a refused pair left alive";
        return out;
    }

    fs::path dir;
    int64_t live = 0;
};

// ---- Trees of every kind -------------------------------------------------------------

nurbs *rational_circle()
{
    const float h = float(std::sqrt(0.5));
    return make_curve(3, {0, 0, 0, 0.25f, 0.5f, 0.5f, 0.75f, 1, 1, 1},
                      {{1, 0, 0, 1}, {h, h, 0, h}, {0, 1, 0, 1}, {-h, h, 0, h}, {-1, 0, 0, 1},
                       {-h, -h, 0, h}, {0, -1, 0, 1}},
                      false);
}

nurbs *line(float x0, float y0, float x1, float y1)
{
    return make_curve(2, {0, 0, 1, 1}, {{x0, y0, 0, 1}, {x1, y1, 0, 1}});
}

nurbs *plain_curve()
{
    nurbs *c = rational_circle();
    c->pos = 0.375;
    c->auxmat[AUX_FRAMEMODE] = 1;
    c->displaymatrix[3] = 2.5;
    return c;
}

nurbs *plain_patch()
{
    nurbs *p = newnurbs(0, 4, 5, 0, 3, 4);
    for (int32_t i = 0; i < 20; i++)
        p->points[i] = hpoint{float(i % 5), float(i / 5), float(i % 3) * 0.5f, 1};
    return p;
}

nurbs *hyperpatch()
{
    nurbs *h = newnurbs(2, 3, 3, 2, 2, 3);
    for (int32_t i = 0; i < nurbspointcount(h); i++)
        h->points[i] = hpoint{float(i), float(2 * i), float(-i), 2};
    return h;
}

// A sweep along a cubic spine with a scale deformation curve whose companion
// curve is the sweep's key contour (so that record is held twice).
nurbs *sweep_with_defcurves()
{
    nurbs *spine = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                              {{0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 2, 1}, {1, 0, 3, 1}});
    nurbs *contour = rational_circle();
    nurbs *sweep = makeoper(Sweep, spine, contour);
    nurbs *scale = make_curve(2, {0, 0, 1, 1}, {{1, 0, 0, 1}, {2, 1, 0, 1}});
    scale->oper = DefScalex;
    nurbslink(scale, SLOT_TARGET, contour, 1, 0);
    nurbs *twist = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {0.25f, 1, 0, 1}});
    twist->oper = DefTwist;
    nurbslink(scale, SLOT_NEXT, twist, 1, 0);
    nurbslink(sweep, SLOT_DEFCURVES, scale, 1, 0);
    chknurbs(sweep);
    nurbsdel(twist);
    nurbsdel(scale);
    nurbsdel(spine);
    nurbsdel(contour);
    return sweep;
}

nurbs *swing()
{
    nurbs *trajectory = rational_circle();
    nurbs *profile = make_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 1, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}});
    nurbs *s = makeoper(Swing, trajectory, profile);
    nurbsdel(trajectory);
    nurbsdel(profile);
    return s;
}

nurbs *ruled()
{
    nurbs *a = line(0, 0, 1, 0);
    nurbs *b = make_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 1, 1, 1}, {0.5f, 2, 1, 1}, {1, 1, 1, 1}});
    nurbs *r = makeoper(Ruled, a, b);
    nurbsdel(a);
    nurbsdel(b);
    return r;
}

// A patch with an outer trim loop (two curves on Next) and an inner loop on
// In, its orientation flags set.
nurbs *trimmed_patch()
{
    nurbs *p = plain_patch();
    nurbs *outer = line(0.1f, 0.1f, 0.9f, 0.1f);
    nurbs *outer2 = line(0.9f, 0.1f, 0.1f, 0.1f);
    nurbs *inner = line(0.4f, 0.4f, 0.6f, 0.4f);
    nurbsflags(inner, NU_REVERSED | NU_GOODTRIM, 0);
    nurbslink(outer, SLOT_NEXT, outer2, 1, 0);
    nurbslink(outer, SLOT_IN, inner, 1, 0);
    nurbslink(p, SLOT_TRIMS, outer, 1, 0);
    nurbsdel(outer);
    nurbsdel(outer2);
    nurbsdel(inner);
    return p;
}

// A curve animated by two key shapes with its time curve.
nurbs *animation()
{
    nurbs *shape = line(0, 0, 1, 0);
    nurbs *anim = fix_nurbs_shape(nullptr, shape, 0);
    shape->points[1] = hpoint{1, 1, 0, 1};
    fix_nurbs_shape(anim, shape, 10);
    chknurbs(anim);
    return anim;
}

// Main tag array and two named sets, one switched on.
nurbs *tagged_curve()
{
    nurbs *c = rational_circle();
    nurbsnewtags(c);
    setnetagpoint(c->tags, 2, NETAG_TAGGED, 0);
    setnetagpoint(c->tags, 5, NETAG_TAGGED | NETAG_EXCLUDED, 0);
    netag *a = newnetag(7);
    strcpy(a->name, "front");
    setnetagpoint(a, 0, NETAG_TAGGED, 0);
    netag *b = newnetag(7);
    memcpy(b->name, "tenletters", 10);
    b->flags = NETAG_ON;
    setnetagall(b, NETAG_SAVED, 0);
    insertnetag(c->tags, a);
    insertnetag(a, b);
    return c;
}

// Outline curves on one Next chain.
nurbs *long_chain()
{
    nurbs *first = line(0, 0, 1, 0);
    nurbs *last = first;
    for (int i = 1; i < 3000; i++) {
        nurbs *c = line(float(i), 0, float(i), 1);
        nurbslink(last, SLOT_NEXT, c, 1, 0);
        nurbsdel(c);
        last = c;
    }
    return first;
}

// ---- Comparison -------------------------------------------------------------------

void expect_same_record(const nurbs *a, const nurbs *b, const std::string &where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(a->oper, b->oper);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->maxpoints, b->maxpoints);
    EXPECT_EQ(a->pos, b->pos);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(a->displaymatrix[i], b->displaymatrix[i]);
        EXPECT_EQ(a->auxmat[i], b->auxmat[i]);
    }
    for (int d = 0; d < 3; d++) {
        const knotvector &ka = a->knotv[d], &kb = b->knotv[d];
        EXPECT_EQ(ka.flags, kb.flags);
        EXPECT_EQ(ka.order, kb.order);
        EXPECT_EQ(ka.n, kb.n);
        ASSERT_EQ(ka.knots == nullptr, kb.knots == nullptr);
        if (ka.knots) {
            for (int i = 0; i < ka.order + ka.n; i++)
                EXPECT_EQ(ka.knots[i], kb.knots[i]) << "direction " << d << " knot " << i;
        }
    }
    ASSERT_EQ(a->points == nullptr, b->points == nullptr);
    if (a->points) {
        for (int i = 0; i < nurbspointcount(a); i++)
            EXPECT_EQ(0, memcmp(&a->points[i], &b->points[i], sizeof(hpoint))) << "point " << i;
    }
    const netag *ta = a->tags, *tb = b->tags;
    for (; ta && tb; ta = ta->next, tb = tb->next) {
        EXPECT_EQ(0, memcmp(ta->name, tb->name, NETAG_NAMELEN));
        EXPECT_EQ(ta->flags, tb->flags);
        ASSERT_EQ(ta->size, tb->size);
        if (ta->size) {
            EXPECT_EQ(0, memcmp(ta->data, tb->data, size_t(ta->size)));
        }
    }
    EXPECT_EQ(ta == nullptr, tb == nullptr) << "tag lists of different lengths";
    EXPECT_EQ(b->tmppoint, nullptr);
    EXPECT_EQ(b->scratch, nullptr);
}

nurbs *link_of(const nurbs *nu, int i)
{
    nurbs *const links[8] = {nu->Operator_nu, nu->Target, nu->Link2,     nu->Trims,
                             nu->Next,        nu->Next2,  nu->Defcurves, nu->In};
    return links[i];
}

// Same records with the same links, and a record shared in a is one shared
// record in b. Walked with an explicit stack: chains are long.
void expect_same_tree(const nurbs *a, const nurbs *b, std::map<const nurbs *, const nurbs *> &seen,
                      const std::string &path)
{
    static const char *names[8] = {"Operator_nu", "Target", "Link2", "Trims",
                                   "Next",        "Next2",  "Defcurves", "In"};
    struct item {
        const nurbs *a, *b;
        std::string where;
    };
    std::vector<item> todo{{a, b, path}};
    while (!todo.empty()) {
        item it = todo.back();
        todo.pop_back();
        if (it.a == nullptr || it.b == nullptr) {
            EXPECT_EQ(it.a == nullptr, it.b == nullptr) << it.where;
            continue;
        }
        auto found = seen.find(it.a);
        if (found != seen.end()) {
            EXPECT_EQ(found->second, it.b) << it.where << ": a shared record came back as a copy";
            continue;
        }
        seen[it.a] = it.b;
        expect_same_record(it.a, it.b, it.where);
        // Only the last link's name is kept in the trace: paths along long
        // chains would grow without need.
        for (int i = 7; i >= 0; i--)
            todo.push_back({link_of(it.a, i), link_of(it.b, i), names[i]});
    }
}

// The number of links that reach each record (plus one for the root).
void count_links(const nurbs *root, std::map<const nurbs *, int> &count)
{
    std::vector<const nurbs *> todo{root};
    while (!todo.empty()) {
        const nurbs *nu = todo.back();
        todo.pop_back();
        if (nu == nullptr || count[nu]++ > 0)
            continue;
        for (int i = 0; i < 8; i++)
            todo.push_back(link_of(nu, i));
    }
}

struct tree_case {
    const char *name;
    nurbs *(*build)();
};

class RoundTrip : public ModelFileTest, public ::testing::WithParamInterface<tree_case> {};

TEST_P(RoundTrip, LoadGivesTheTreeBackAndASecondSaveTheSameBytes)
{
    nurbs *model = GetParam().build();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(save(model), 1);

    int32_t failed = -1;
    nurbs *loaded = load("m", &failed);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(failed, 0);
    std::map<const nurbs *, const nurbs *> seen;
    expect_same_tree(model, loaded, seen, "root");

    std::map<const nurbs *, int> links;
    count_links(loaded, links);
    for (auto [record, n] : links)
        EXPECT_EQ(record->refcnt, n) << "reference count is the number of links";

    ASSERT_EQ(save(loaded, "again"), 1);
    EXPECT_EQ(file_bytes(enn()), file_bytes(enn("again")));
    EXPECT_EQ(file_bytes(dyn()), file_bytes(dyn("again")));
    nurbsdel(loaded);
    nurbsdel(model);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RoundTrip,
    ::testing::Values(tree_case{"curve", plain_curve}, tree_case{"patch", plain_patch},
                      tree_case{"hyperpatch", hyperpatch},
                      tree_case{"sweep", sweep_with_defcurves}, tree_case{"swing", swing},
                      tree_case{"ruled", ruled}, tree_case{"trimmed", trimmed_patch},
                      tree_case{"animation", animation}, tree_case{"tags", tagged_curve},
                      tree_case{"chain", long_chain}),
    [](const ::testing::TestParamInfo<tree_case> &i) { return std::string(i.param.name); });

TEST_F(ModelFileTest, SharedContourIsStoredOnceAndLoadedShared)
{
    nurbs *sweep = sweep_with_defcurves();
    ASSERT_EQ(sweep->Target->refcnt, 2);
    ASSERT_EQ(save(sweep), 1);
    nurbs *loaded = load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Target, loaded->Defcurves->Target);
    EXPECT_EQ(loaded->Target->refcnt, 2);
    // One block per distinct record: the .dyn holds four curves' blocks
    // (spine, contour, two deformation curves) and the sweep's, not six.
    std::map<const nurbs *, int> links;
    count_links(loaded, links);
    EXPECT_EQ(links.size(), 5u);
    nurbsdel(loaded);
    nurbsdel(sweep);
}

TEST_F(ModelFileTest, EmptyModelIsThreeWordsAndAnEmptyDyn)
{
    ASSERT_EQ(save(nullptr), 1);
    EXPECT_EQ(file_bytes(enn()), (std::vector<uint8_t>{2, 0, 0, 0, 28, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_TRUE(file_bytes(dyn()).empty());
    int32_t failed = -1;
    EXPECT_EQ(load("m", &failed), nullptr);
    EXPECT_EQ(failed, 0);
}

TEST_F(ModelFileTest, SavingOverAPairReplacesItAndLeavesNoTemporaryFiles)
{
    nurbs *a = plain_curve();
    nurbs *b = plain_patch();
    ASSERT_EQ(save(a), 1);
    ASSERT_EQ(save(b), 1);
    nurbs *loaded = load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->type, Patch);
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"m.dyn", "m.enn"}));
    nurbsdel(loaded);
    nurbsdel(a);
    nurbsdel(b);
}

TEST_F(ModelFileTest, AskingBeforeOverwritingIsAnsweredYes)
{
    nurbs *a = plain_curve();
    testing::internal::CaptureStdout();
    ASSERT_EQ(write_model_file_in(dir.c_str(), "m", a, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    ASSERT_EQ(write_model_file_in(dir.c_str(), "m", a, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "file " + enn().string() + " exists !  overwrite ? ");
    nurbsdel(a);
}

TEST_F(ModelFileTest, FailedSaveKeepsThePreviousPair)
{
    nurbs *small = plain_curve();
    ASSERT_EQ(save(small), 1);
    const auto before_enn = file_bytes(enn()), before_dyn = file_bytes(dyn());

    // A file-size limit below the new model's size: the write fails.
    nurbs *big = long_chain();
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    testing::internal::CaptureStdout();
    const int32_t ok = save(big);
    const std::string out = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(ok, 0);
    EXPECT_NE(out.find("errormsg: 222\n"), std::string::npos) << out;
    EXPECT_EQ(file_bytes(enn()), before_enn);
    EXPECT_EQ(file_bytes(dyn()), before_dyn);
    size_t files = 0;
    for ([[maybe_unused]] auto &e : fs::directory_iterator(dir))
        files++;
    EXPECT_EQ(files, 2u) << "temporary files left behind";
    nurbsdel(big);
    nurbsdel(small);
}

// The pair is put in place by two renames, the .dyn first. When the .enn
// cannot be put in place (here a directory stands at its name), the .dyn
// must not stay replaced: the files of the name never mix two saves.
TEST_F(ModelFileTest, PairNotPutInPlaceKeepsTheEarlierDyn)
{
    nurbs *small = plain_curve();
    ASSERT_EQ(save(small), 1);
    const auto before_dyn = file_bytes(dyn());
    fs::remove(enn());
    fs::create_directory(enn());
    std::ofstream(fs::path(enn()) / "inside") << "x";
    nurbs *big = long_chain();
    testing::internal::CaptureStdout();
    EXPECT_EQ(save(big), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("errormsg: 222\n"), std::string::npos) << out;
    EXPECT_EQ(file_bytes(dyn()), before_dyn);
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "temporary files left behind";
    // With no earlier .dyn, none is left behind either.
    fs::remove(dyn());
    testing::internal::CaptureStdout();
    EXPECT_EQ(save(big), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(dyn()));
    fs::remove_all(enn());
    nurbsdel(big);
    nurbsdel(small);
}

// When the .enn cannot be put in place (a directory stands at its name) and
// the earlier .dyn could not be kept aside, or not be put back, the message
// says what became of the files, and the files are as it says.
TEST_F(ModelFileTest, PairNotPutInPlaceSaysWhatBecameOfTheFiles)
{
    struct row {
        const char *what;
        int (*link)(const char *, const char *);
        int (*rename)(const char *, const char *);
        const char *said;
        bool earlier_kept_aside;
    };
    static const auto refused_link = [](const char *, const char *) {
        errno = EPERM;
        return -1;
    };
    static const auto no_way_back = [](const char *from, const char *to) {
        const std::string f = from;
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".old") == 0) {
            errno = EIO;
            return -1;
        }
        return ::rename(from, to);
    };
    const row rows[] = {
        {"link refused", refused_link, ::rename,
         "m.dyn holds this save, the earlier one is gone (it could not be kept aside)\n", false},
        {"rename back refused", ::link, no_way_back, "m.dyn holds this save, the earlier one is kept as m.dyn.",
         true},
    };
    nurbs *small = plain_curve();
    nurbs *big = long_chain();
    const pair_placing_calls real = pair_placing();
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(enn());
        ASSERT_EQ(save(small), 1);
        const auto earlier_dyn = file_bytes(dyn());
        fs::remove(enn());
        fs::create_directory(enn());
        std::ofstream(fs::path(enn()) / "inside") << "x";
        pair_placing() = {r.link, r.rename};
        testing::internal::CaptureStdout();
        EXPECT_EQ(save(big), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        pair_placing() = real;
        EXPECT_NE(out.find(r.said), std::string::npos) << out;
        EXPECT_EQ(out.find("the earlier files are kept"), std::string::npos) << out;
        // This save's .dyn stands at the name; the earlier one is where the
        // message says.
        EXPECT_NE(file_bytes(dyn()), earlier_dyn);
        std::vector<fs::path> aside;
        for (auto &e : fs::directory_iterator(dir))
            if (e.path().extension() == ".old")
                aside.push_back(e.path());
        ASSERT_EQ(aside.size(), r.earlier_kept_aside ? 1u : 0u);
        if (r.earlier_kept_aside) {
            EXPECT_EQ(file_bytes(aside[0]), earlier_dyn);
            EXPECT_NE(out.find(aside[0].filename().string()), std::string::npos) << out;
            fs::remove(aside[0]);
        }
    }
    fs::remove_all(enn());
    nurbsdel(big);
    nurbsdel(small);
}

TEST_F(ModelFileTest, UnwritableDirectoryIsReported)
{
    nurbs *c = plain_curve();
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_model_file_in((dir / "missing").c_str(), "m", c, 0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The file's line, then what it means for the user.
    EXPECT_EQ(out, "errormsgarg( 164 ) : name \"" + (dir / "missing" / "m.enn").string() + "\"\n"
                   "write_model_file : \"m\" not saved: No such file or directory; nothing was "
                   "written\n");

    if (geteuid() != 0) {
        // A read-only directory with a pair in it: the pair stays.
        ASSERT_EQ(save(c), 1);
        const auto before = file_bytes(dyn());
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        testing::internal::CaptureStdout();
        EXPECT_EQ(save(c), 0);
        out = testing::internal::GetCapturedStdout();
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_NE(out.find("errormsgarg( 164 )"), std::string::npos);
        EXPECT_EQ(file_bytes(dyn()), before);
    }
    nurbsdel(c);
}

TEST_F(ModelFileTest, MissingPairIsReported)
{
    testing::internal::CaptureStdout();
    int32_t failed = 0;
    EXPECT_EQ(load("absent", &failed), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(out, "errormsgarg( 164 ) : name \"" + enn("absent").string() + "\"\n");
}

// Names quoted in the reader's messages show control and high bytes escaped:
// a name holding ESC or BEL sends nothing to the terminal. (A file name
// cannot hold a zero byte.)
TEST_F(ModelFileTest, NamesInReadMessagesShowControlBytesEscaped)
{
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
        {"bell\x07", "bell\\x07"},
        {"caf\xc3\xa9\xff", "caf\\xc3\\xa9\\xff"},
        {"tab\there", "tab\\x09here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        // A missing pair: the name of the file that cannot be opened.
        const std::string missing = testout::captured_stdout([&] { EXPECT_EQ(load(c.name.c_str()), nullptr); });
        EXPECT_EQ(missing, "errormsgarg( 164 ) : name \"" + dir.string() + "/" + c.shown + ".enn\"\n");
        // A damaged pair: the model's name.
        put_bytes(enn(c.name.c_str()), {1, 2, 3});
        put_bytes(dyn(c.name.c_str()), {});
        const std::string damaged = testout::captured_stdout([&] { EXPECT_EQ(load(c.name.c_str()), nullptr); });
        // The name and the reason before the directory, which is long.
        EXPECT_NE(damaged.find("model \"" + c.shown + "\" not loaded: "), std::string::npos)
            << damaged;
        EXPECT_NE(damaged.find("(in " + dir.string() + ")"), std::string::npos) << damaged;
        for (const char ch : missing + damaged)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << int(static_cast<unsigned char>(ch));
    }
}

// A stored capacity above the points stored: the loaded record can grow its
// points safely, and a save keeps the stored value.
TEST_F(ModelFileTest, StoredCapacityIsKeptAndGrowthIsSafe)
{
    nurbs *c = line(0, 0, 1, 1);
    c->maxpoints = 1000;
    ASSERT_EQ(save(c), 1);
    nurbs *loaded = load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->maxpoints, 1000);
    ASSERT_EQ(nurbsallocpoints(loaded, 100, nullptr), 100);
    for (int i = 0; i < 100; i++)
        loaded->points[i] = hpoint{float(i), 0, 0, 1};
    nurbsdel(loaded);
    nurbsdel(c);
}

// ---- Damaged pairs -------------------------------------------------------------

struct damage {
    const char *name;
    std::function<void(std::vector<uint8_t> &enn, std::vector<uint8_t> &dyn)> apply;
    const char *message;  // expected on standard output
};

void put32(std::vector<uint8_t> &b, size_t at, int32_t v)
{
    bytewriter w(b.data() + at, 4);
    w.i32(v);
}

void put64(std::vector<uint8_t> &b, size_t at, double v)
{
    bytewriter w(b.data() + at, 8);
    w.f64(v);
}

// The sweep's pair: its block at 0, its spine's block right after the
// sweep's image and arrays.
TEST_F(ModelFileTest, DamagedPairsAreRefusedWhole)
{
    nurbs *sweep = sweep_with_defcurves();
    ASSERT_EQ(save(sweep), 1);
    const auto good_enn = file_bytes(enn()), good_dyn = file_bytes(dyn());
    const int32_t spine = [&] {
        bytereader r(good_dyn.data() + NURBS_IMG_LINKS, 4);
        return r.i32();
    }();
    ASSERT_GT(spine, 400);
    const size_t u = NURBS_IMG_KNOTV + 2 * NURBS_IMG_KNOTV_SIZE;  // knotv[2]
    const std::vector<damage> cases = {
        {"dyn empty", [](auto &, auto &d) { d.clear(); }, "bad record at offset 0"},
        {"dyn cut in the first image", [](auto &, auto &d) { d.resize(399); }, "errormsg: 230"},
        {"dyn cut in the knots", [](auto &, auto &d) { d.resize(420); }, "errormsg: 230"},
        {"dyn cut in the last block", [](auto &, auto &d) { d.pop_back(); }, "errormsg: 230"},
        {"enn cut", [](auto &e, auto &) { e.resize(11); }, "errormsg: 230"},
        {"root offset -2", [](auto &e, auto &) { put32(e, 8, -2); }, "offset outside the file"},
        {"root offset 2 GiB", [](auto &e, auto &) { put32(e, 8, INT32_MIN); },
         "offset outside the file"},
        {"root offset past the end", [](auto &e, auto &) { put32(e, 8, 0x7fffffff); },
         "offset outside the file"},
        {"link into a block", [](auto &, auto &d) { put32(d, NURBS_IMG_LINKS, 8); },
         "bad record"},
        {"link cycle", [&](auto &, auto &d) { put32(d, size_t(spine) + NURBS_IMG_LINKS + 16, 0); },
         "cycle"},
        {"link to itself", [](auto &, auto &d) { put32(d, NURBS_IMG_LINKS + 16, 0); }, "cycle"},
        {"order 12", [&](auto &, auto &d) { put32(d, size_t(spine) + u + 4, 12); },
         "beyond the kernel's limits"},
        {"negative count", [&](auto &, auto &d) { put32(d, size_t(spine) + u + 8, -4); },
         "beyond the kernel's limits"},
        {"huge count", [&](auto &, auto &d) { put32(d, size_t(spine) + u + 8, 0x7ffffff0); },
         "beyond the kernel's limits"},
        {"count below order", [&](auto &, auto &d) { put32(d, size_t(spine) + u + 8, 2); },
         "fewer control points than its order"},
        {"unknown type", [&](auto &, auto &d) { put32(d, size_t(spine), 3); }, "unknown type"},
        {"unknown operator", [&](auto &, auto &d) { put32(d, size_t(spine) + 4, 10); },
         "unknown operator"},
        {"points without knots", [&](auto &, auto &d) { put32(d, size_t(spine) + u + 16, 0); },
         "without the knots"},
        {"knots without points", [&](auto &, auto &d) { put32(d, size_t(spine) + NURBS_IMG_POINTS, 0); },
         "knots without control points"},
        {"knot not a number", [&](auto &, auto &d) { put64(d, size_t(spine) + 400 + 8, NAN); },
         "finite"},
        {"knots decrease", [&](auto &, auto &d) { put64(d, size_t(spine) + 400, 5.0); },
         "knots decrease"},
        {"point infinite", [&](auto &, auto &d) { put64(d, size_t(spine) + 400 + 64, 1e300); },
         "finite"},
        {"matrix not a number", [](auto &, auto &d) { put64(d, NURBS_IMG_DISPLAYMATRIX, NAN); },
         "finite"},
    };
    // Something loaded before stays as it was.
    nurbs *before = load();
    ASSERT_NE(before, nullptr);
    for (const damage &c : cases) {
        SCOPED_TRACE(c.name);
        auto e = good_enn, d = good_dyn;
        c.apply(e, d);
        const std::string out = load_refused(e, d);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    std::map<const nurbs *, const nurbs *> seen;
    expect_same_tree(sweep, before, seen, "root");
    nurbsdel(before);
    nurbsdel(sweep);
}

// A pair cut short anywhere is a read error: the numbered line, then why,
// and nothing of it is kept.
TEST_F(ModelFileTest, APairCutShortAnywhereIsAReadError)
{
    nurbs *sweep = sweep_with_defcurves();
    ASSERT_EQ(save(sweep), 1);
    const auto good_enn = file_bytes(enn()), good_dyn = file_bytes(dyn());
    nurbsdel(sweep);
    // Cuts: every length of the .enn; in the .dyn right at each block's
    // start (the links name them) and one byte on, and a stride through
    // images, arrays and tags.
    std::set<size_t> cuts;
    for (size_t i = 0; i < good_enn.size(); i++)
        cuts.insert(i);
    std::vector<int32_t> blocks = {0};
    while (!blocks.empty()) {
        const int32_t at = blocks.back();
        blocks.pop_back();
        if (at < 0 || !cuts.insert(good_enn.size() + size_t(at)).second)
            continue;
        cuts.insert(good_enn.size() + size_t(at) + 1);
        bytereader links(good_dyn.data() + at + NURBS_IMG_LINKS, 32);
        for (int i = 0; i < 8; i++)
            blocks.push_back(links.i32());
    }
    for (size_t at = 0; at < good_dyn.size(); at += 37)
        cuts.insert(good_enn.size() + at);
    cuts.insert(good_enn.size() + good_dyn.size() - 1);
    for (size_t cut : cuts) {
        const bool in_enn = cut < good_enn.size();
        auto e = good_enn, d = good_dyn;
        if (in_enn)
            e.resize(cut);
        else
            d.resize(cut - good_enn.size());
        SCOPED_TRACE((in_enn ? ".enn cut to " : ".dyn cut to ") +
                     std::to_string(in_enn ? cut : cut - good_enn.size()));
        const std::string out = load_refused(e, d);
        const size_t numbered = out.find("errormsg: 230\n");
        EXPECT_NE(numbered, std::string::npos) << out;
        EXPECT_NE(out.find("not loaded", numbered), std::string::npos) << out;
    }
}

TEST_F(ModelFileTest, NestingDeeperThanTheLimitIsRefusedOnSave)
{
    nurbs *first = line(0, 0, 1, 0);
    nurbs *last = first;
    for (int i = 0; i < MODEL_MAX_DEPTH + 1; i++) {
        nurbs *c = line(0, 0, 1, 0);
        nurbslink(last, SLOT_IN, c, 1, 0);
        nurbsdel(c);
        last = c;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(save(first), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("nested deeper"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(enn()));
    nurbsdel(first);
}

// A pair of empty records, each linking the next through In: as deep as the
// limit it loads, one deeper it is refused.
TEST_F(ModelFileTest, NestingDeeperThanTheLimitIsRefusedOnLoad)
{
    for (int32_t depth : {MODEL_MAX_DEPTH, MODEL_MAX_DEPTH + 1}) {
        SCOPED_TRACE(depth);
        nurbs *empty = nurbsalloc(Curve, Nonoperator);
        std::vector<uint8_t> dyn_bytes(size_t(depth) * NURBS_IMAGE_SIZE);
        for (int32_t i = 0; i < depth; i++) {
            nurbs_image_words words;
            nurbs_image_markers(empty, &words);
            words.links[7] = i + 1 < depth ? int32_t(NURBS_IMAGE_SIZE) * (i + 1) : -1;
            nurbs_image_write(empty, &words, dyn_bytes.data() + size_t(i) * NURBS_IMAGE_SIZE);
        }
        nurbsdel(empty);
        put_bytes(enn(), {2, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0});
        put_bytes(dyn(), dyn_bytes);
        testing::internal::CaptureStdout();
        int32_t failed = -1;
        nurbs *got = load("m", &failed);
        const std::string out = testing::internal::GetCapturedStdout();
        if (depth == MODEL_MAX_DEPTH) {
            ASSERT_NE(got, nullptr) << out;
            int32_t n = 0;
            for (const nurbs *r = got; r != nullptr; r = r->In)
                n++;
            EXPECT_EQ(n, depth);
        } else {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(failed, 1);
            EXPECT_NE(out.find("links nested too deep"), std::string::npos) << out;
        }
        nurbsdel(got);
    }
}

// The module's small routines: seeking with the numbered error line of the
// side, quoting, bit and byte reversal, the host's byte order.
TEST_F(ModelFileTest, SeekQuoteAndSwapHelpers)
{
    // Seeking: 0 and the new position; a seek before the start of the file
    // fails with the system's error text and the side's number.
    struct seek_case {
        int32_t (*seek)(FILE *, long, int);
        long offset;
        int whence;
        int32_t result;
        long position;
        const char *line;  // on standard output, "" none
    };
    const seek_case seeks[] = {
        {model_seek, 7, SEEK_SET, 0, 7, ""},
        {model_seek_read, -3, SEEK_END, 0, 9, ""},
        {model_seek, -1, SEEK_SET, -1, 0, "errormsg: 222\n"},
        {model_seek_read, -13, SEEK_END, -1, 0, "errormsg: 230\n"},
    };
    for (const seek_case &c : seeks) {
        SCOPED_TRACE(c.line);
        FILE *f = fopen((dir / "seek").c_str(), "w+");
        ASSERT_NE(f, nullptr);
        fputs("twelve bytes", f);
        rewind(f);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.seek(f, c.offset, c.whence), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(err.empty(), *c.line == '\0') << err;  // the system's text
        EXPECT_EQ(ftell(f), c.position);
        fclose(f);
    }

    // Quoting: every double quote doubled, nothing added around.
    const std::pair<const char *, const char *> quoted[] = {
        {"", ""},
        {"plain", "plain"},
        {"\"", "\"\""},
        {"say \"hi\"", "say \"\"hi\"\""},
        {"\"\"x\"", "\"\"\"\"x\"\""},
    };
    for (const auto &[text, want] : quoted) {
        FILE *f = fopen((dir / "quoted").c_str(), "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(model_write_quoted(f, text), 1);
        fclose(f);
        const auto got = file_bytes(dir / "quoted");
        EXPECT_EQ(std::string(got.begin(), got.end()), want) << text;
    }
    // A file that takes nothing: the write error line.
    FILE *ro = fopen((dir / "quoted").c_str(), "r");
    ASSERT_NE(ro, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(model_write_quoted(ro, "a\"b"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "errormsg: 222\n");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    fclose(ro);

    const std::pair<uint32_t, uint32_t> bits[] = {
        {0x00000000u, 0x00000000u}, {0x00000001u, 0x80000000u}, {0x80000000u, 0x00000001u},
        {0x0000000Fu, 0xF0000000u}, {0x12345678u, 0x1E6A2C48u}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto &[value, want] : bits) {
        EXPECT_EQ(reverse_bits(value), want) << std::hex << value;
        EXPECT_EQ(reverse_bits(reverse_bits(value)), value);
    }

    // Doubles as a big-endian machine stores them come back as values.
    const double values[] = {1.0, -2.5, 0.1, 1e300};
    double swapped[4];
    for (int i = 0; i < 4; i++) {
        uint8_t be[8];
        bytewriter w(be, 8);
        w.f64(values[i]);
        std::reverse(be, be + 8);
        memcpy(&swapped[i], be, 8);
    }
    double point[3] = {swapped[0], swapped[1], swapped[2]};
    swap_doubles(swapped, 4);
    swap_three_doubles(point);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(swapped[i], values[i]) << i;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(point[i], values[i]) << i;

    const uint16_t probe = 0x0102;
    uint8_t first;
    memcpy(&first, &probe, 1);
    EXPECT_EQ(host_byte_order_flag(), first == 0x02 ? 1 : 0);
}

TEST(ModelHash, KeyFoldsTheHalvesIntoTheFirstHalfOfTheTable)
{
    EXPECT_EQ(model_hash_key(0x00000000u), 0u);
    EXPECT_EQ(model_hash_key(0x12345678u), 0x5678u ^ 0x1234u);
    EXPECT_EQ(model_hash_key(0xffff0000u), 0xffffu);
    EXPECT_EQ(model_hash_key(0xffffffffu), 0u);
}

}  // namespace
