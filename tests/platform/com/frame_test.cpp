/*
 * Drives the COM frame with real shared libraries from the build folder: registering them in a
 * file-based registry, creating the example control by its program id, and calling it directly and
 * through invoke. The Frame fixture points the registry at a scratch folder, and Created goes on
 * to register the library and create a control. The tests also cover failures, where both the
 * returned code and what is left on disk matter. The registry path is a process-wide setting,
 * which is why it is set before each test and reset afterwards.
 */
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "example_control.h"
#include "platform/com/com.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pl::com;

fs::path builtLibrary(const std::string& name) { return pl::test::buildDir() / "lib" / ("lib" + name + ".so"); }

// Reads in binary mode, so two registry files can be compared byte for byte.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own registry file.
class Frame : public ::testing::Test {
protected:
    // The data folder doesn't exist yet, so the first write to the registry has to create it.
    void SetUp() override { setRegistryPath(scratch_ / "data" / "registry"); }
    void TearDown() override { setRegistryPath({}); }
    fs::path registryFile() const { return scratch_ / "data" / "registry"; }
    // Loads the file afresh on each call, so tests see what was really saved. If loading fails,
    // the test is marked failed and goes on with empty data.
    RegistryData registry() const {
        auto r = loadRegistry();
        EXPECT_TRUE(r.ok());
        return std::move(r).take().value_or(RegistryData{});
    }
    pl::test::ScratchDir scratch_;
};

TEST_F(Frame, RegistrationWritesTheClassKeysAndIsRepeatable) {
    // Canonical, because the registry values below are compared with this path as text.
    const fs::path lib = fs::canonical(builtLibrary("pl_com_example"));
    ASSERT_EQ(registerLibrary(lib), kOk);
    const std::string first = readFile(registryFile());
    // Registering again must rewrite the same bytes, with no duplicate or reordered keys.
    ASSERT_EQ(registerLibrary(lib), kOk);
    EXPECT_EQ(readFile(registryFile()), first);

    const RegistryData reg = registry();
    const std::string key = "CLSID\\{3F2A8C51-6D0E-4B7A-9C14-0E5D2B7A9F60}";
    EXPECT_EQ(reg.value(key), "Example Control");
    EXPECT_EQ(reg.value(key + "\\ProgID"), "PLEXAMPLE.ExampleCtrl.1");
    EXPECT_EQ(reg.value(key + "\\InprocServer32"), lib.string());
    EXPECT_EQ(reg.value(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_TRUE(reg.hasKey(key + "\\Control"));
    EXPECT_EQ(reg.value(key + "\\ToolboxBitmap32"), lib.string() + ", 1");
    EXPECT_EQ(reg.value(key + "\\MiscStatus"), "0");
    EXPECT_EQ(reg.value(key + "\\MiscStatus\\1"), "132497");
    EXPECT_EQ(reg.value(key + "\\TypeLib"), "{3F2A8C50-6D0E-4B7A-9C14-0E5D2B7A9F60}");
    EXPECT_EQ(reg.value(key + "\\Version"), "1.0");
    EXPECT_EQ(reg.value("PLEXAMPLE.ExampleCtrl.1"), "Example Control");
    EXPECT_EQ(reg.value("PLEXAMPLE.ExampleCtrl.1\\CLSID"), "{3F2A8C51-6D0E-4B7A-9C14-0E5D2B7A9F60}");
    const std::string page = "CLSID\\{3F2A8C54-6D0E-4B7A-9C14-0E5D2B7A9F60}";
    EXPECT_EQ(reg.value(page), "Example Property Page");
    EXPECT_EQ(reg.value(page + "\\InprocServer32"), lib.string());
    // Nine keys for the control's class, counting MiscStatus and its subkey 1 separately, two for
    // the program id and two for the property page. ThreadingModel is a named value and adds no
    // key.
    EXPECT_EQ(reg.keys().size(), 13u);
}

TEST_F(Frame, UnregistrationRemovesTheKeysAndLeavesOthers) {
    // A foreign entry, written first, shows that unregistering removes only the library's own
    // keys.
    ASSERT_TRUE(updateRegistry([](RegistryData& r) { r.setValue("Other.Thing.1\\CLSID", "", "{00000000-0000-0000-0000-000000000001}"); }).ok());
    ASSERT_EQ(registerLibrary(builtLibrary("pl_com_example")), kOk);
    ASSERT_EQ(unregisterLibrary(builtLibrary("pl_com_example")), kOk);
    const RegistryData reg = registry();
    EXPECT_EQ(reg.keys(), std::vector<std::string>{"Other.Thing.1\\CLSID"});
    HRESULT hr = kOk;
    EXPECT_FALSE(create<pl::example::IExample>(pl::example::kProgId, &hr));
    EXPECT_EQ(hr, kClassNotRegistered);
}

// Eight threads each make 20 updates to one shared file, each under a key of its own. If an update
// saved data read before another thread's change, that change would be lost and a final count
// could stay below 20.
TEST_F(Frame, ConcurrentChangesAreNotLost) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 20; ++i) {
                EXPECT_TRUE(updateRegistry([&](RegistryData& r) {
                    r.setValue("Writer" + std::to_string(t), "count", std::to_string(i + 1));
                }).ok());
            }
        });
    }
    for (auto& w : writers) w.join();
    const RegistryData reg = registry();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(reg.value("Writer" + std::to_string(t), "count"), "20");
    // Only the registry and its lock remain: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(registryFile().parent_path()), fs::directory_iterator()), 2);
}

// This library declares two events with one number. The type library is checked before anything is
// written, so no registry file appears, and unregistering fails with the same code.
TEST_F(Frame, RefusedTypeLibraryWritesNothing) {
    EXPECT_EQ(registerLibrary(builtLibrary("pl_com_example_badtlb")), static_cast<HRESULT>(0x80040200u));
    EXPECT_FALSE(fs::exists(registryFile()));
    EXPECT_EQ(unregisterLibrary(builtLibrary("pl_com_example_badtlb")), static_cast<HRESULT>(0x80040200u));
}

TEST_F(Frame, UnwritableRegistryIsAClassFailure) {
    { std::ofstream(scratch_ / "file") << "x"; }
    setRegistryPath(scratch_ / "file" / "registry");  // its folder is a file
    // Differs from the type library code in the test above, so a caller can tell which step of
    // registration failed.
    EXPECT_EQ(registerLibrary(builtLibrary("pl_com_example")), static_cast<HRESULT>(0x80040201u));
}

// One unreadable line makes the whole file unusable. Registration must not replace it, since that
// would drop entries it couldn't read, and create reports a read failure instead of a missing
// class.
TEST_F(Frame, DamagedRegistryIsLeftAloneAndReported) {
    fs::create_directories(registryFile().parent_path());
    { std::ofstream(registryFile()) << "[CLSID\\x]\nthis is not a value\n"; }
    EXPECT_EQ(registerLibrary(builtLibrary("pl_com_example")), kSelfRegClass);
    EXPECT_EQ(readFile(registryFile()), "[CLSID\\x]\nthis is not a value\n");
    HRESULT hr = kOk;
    EXPECT_FALSE(create<pl::example::IExample>(pl::example::kProgId, &hr));
    EXPECT_EQ(hr, kRegistryReadFailed);
}

TEST_F(Frame, CreateRefusesALibraryOutsideTheLibraryFolder) {
    // The same library, copied elsewhere and registered from there.
    const fs::path copy = scratch_ / "libpl_com_example.so";
    fs::copy_file(builtLibrary("pl_com_example"), copy);
    // Registration accepts a library from another folder; the location is checked when an object
    // is created.
    ASSERT_EQ(registerLibrary(copy), kOk);
    HRESULT hr = kOk;
    std::string error;
    EXPECT_FALSE(create<pl::example::IExample>(pl::example::kProgId, &hr, &error));
    EXPECT_EQ(hr, kAccessDenied);
    EXPECT_NE(error.find("not inside the library folder"), std::string::npos) << error;

    // A link placed in the library folder does not make the outside file trusted.
    EXPECT_FALSE(isInsideLibraryFolder(copy));
    EXPECT_TRUE(isInsideLibraryFolder(builtLibrary("pl_com_example")));
    // The path begins with the library folder but its dot-dot parts lead out of it, so comparing
    // the beginning of the text would give the wrong answer.
    EXPECT_FALSE(isInsideLibraryFolder(libraryFolder() / ".." / "lib" / ".." / "CMakeCache.txt"));

    // A registry edited by hand to name a missing library.
    ASSERT_TRUE(updateRegistry([](RegistryData& r) {
        // Replaces only the library path of the class, so the lookup still succeeds and the
        // failure comes from the missing file. It has a code of its own, unlike the denied folder
        // above.
        r.setValue("CLSID\\{3F2A8C51-6D0E-4B7A-9C14-0E5D2B7A9F60}\\InprocServer32", "", "/nonexistent/lib.so");
    }).ok());
    EXPECT_FALSE(create<pl::example::IExample>(pl::example::kProgId, &hr));
    EXPECT_EQ(hr, kDllNotFound);
}

// Adds a registered library and a live control to Frame. A failed ASSERT in SetUp keeps the test
// body from running, so the tests can use ctrl_ without checking it.
class Created : public Frame {
protected:
    void SetUp() override {
        // Must come first: it sets the registry path that registerLibrary writes to.
        Frame::SetUp();
        ASSERT_EQ(registerLibrary(builtLibrary("pl_com_example")), kOk);
        std::string error;
        // Starts as a failure, so the check below passes only if create really reports success.
        HRESULT hr = kFail;
        ctrl_ = create<pl::example::IExample>(pl::example::kProgId, &hr, &error);
        ASSERT_EQ(hr, kOk) << error;
        ASSERT_TRUE(ctrl_);
    }
    Ref<pl::example::IExample> ctrl_;
};

TEST_F(Created, TypedAndLateBoundCallsReachTheSameMember) {
    EXPECT_EQ(ctrl_->add(2, 3), 5);
    // A 16-bit 40 and the text "2" are both converted before the call, and the sum 42 comes back
    // as a 32-bit integer.
    std::vector<Variant> args{Variant(int16_t(40)), Variant("2")};  // converted to long
    Variant result;
    ASSERT_EQ(ctrl_->invoke(1, InvokeKind::Method, args, &result), kOk);
    EXPECT_EQ(result.type(), VarType::I4);
    EXPECT_EQ(result.toInt(), 42);

    DispId id = 0;
    ASSERT_EQ(ctrl_->memberId("ADD", &id), kOk);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(ctrl_->memberId("aboutbox", &id), kOk);
    EXPECT_EQ(id, kDispIdAboutBox);
    // No presenter is installed by these tests, and the call still succeeds.
    EXPECT_EQ(ctrl_->invoke(kDispIdAboutBox, InvokeKind::Method, {}, nullptr), kOk);

    // The control is also reachable as its dispatch interface and as IControl.
    EXPECT_TRUE(ctrl_.as<IDispatch>());
    EXPECT_TRUE(ctrl_.as<IControl>());
    EXPECT_FALSE(ctrl_.as<IClassFactory>());
}

TEST_F(Created, InvokeRejectsBadCalls) {
    // 99 is no valid index, so a later 0 or 1 shows that invoke filled it in. Argument positions
    // count from 0.
    uint32_t argError = 99;
    std::vector<Variant> one{Variant(1)};
    EXPECT_EQ(ctrl_->invoke(1, InvokeKind::Method, one, nullptr), kBadParamCount);
    std::vector<Variant> notNumber{Variant(1), Variant("two")};
    EXPECT_EQ(ctrl_->invoke(1, InvokeKind::Method, notNumber, nullptr, &argError), kTypeMismatch);
    EXPECT_EQ(argError, 1u);
    // 1e12 is a number but is beyond the 32-bit maximum of 2147483647, so the result is an
    // overflow and not a type mismatch.
    std::vector<Variant> tooBig{Variant(1e12), Variant(1)};
    EXPECT_EQ(ctrl_->invoke(1, InvokeKind::Method, tooBig, nullptr, &argError), kOverflow);
    EXPECT_EQ(argError, 0u);
    EXPECT_EQ(ctrl_->invoke(77, InvokeKind::Method, {}, nullptr), kMemberNotFound);
    DispId id = 0;
    EXPECT_EQ(ctrl_->memberId("nothing", &id), kUnknownName);
}

TEST_F(Created, ByReferenceArgumentsAreConvertedAndWrittenBack) {
    // Caller variables of other types than the declared long and string.
    int16_t number = 21;
    std::string text = "hé";
    std::vector<Variant> args{Variant::byRef(number), Variant::byRef(text)};
    // invoke converts 21 to the declared type, the method doubles it, and 42 is converted back
    // into the 16-bit variable.
    ASSERT_EQ(ctrl_->invoke(2, InvokeKind::Method, args, nullptr), kOk);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(text, "hé!");

    double real = 2.5;  // rounds half to even on the way in: 2, doubled
    std::string numberText = "x";
    std::vector<Variant> mixed{Variant::byRef(real), Variant::byRef(numberText)};
    ASSERT_EQ(ctrl_->invoke(2, InvokeKind::Method, mixed, nullptr), kOk);
    EXPECT_EQ(real, 4.0);
    EXPECT_EQ(numberText, "x!");

    // By value: the method works on a copy and the caller's values stay.
    std::vector<Variant> byValue{Variant(5), Variant("a")};
    ASSERT_EQ(ctrl_->invoke(2, InvokeKind::Method, byValue, nullptr), kOk);
    EXPECT_EQ(byValue[0].toInt(), 5);

    // A result that does not fit the caller's variable is reported, not truncated.
    int16_t small = 20000;
    std::string s;
    // 20000 fits on the way in, but the doubled 40000 exceeds the 16-bit maximum of 32767. The
    // method has already run by then; it is the writing back that fails, for argument 0, and the
    // caller's variable keeps its old value.
    std::vector<Variant> overflow{Variant::byRef(small), Variant::byRef(s)};
    uint32_t argError = 99;
    EXPECT_EQ(ctrl_->invoke(2, InvokeKind::Method, overflow, nullptr, &argError), kOverflow);
    EXPECT_EQ(argError, 0u);
    EXPECT_EQ(small, 20000);
}

TEST_F(Created, PropertiesGetAndPut) {
    std::vector<Variant> value{Variant("renamed")};
    // Reading and writing use the same number 5; the invoke kind decides which half is called.
    ASSERT_EQ(ctrl_->invoke(5, InvokeKind::PropertyPut, value, nullptr), kOk);
    Variant got;
    ASSERT_EQ(ctrl_->invoke(5, InvokeKind::PropertyGet, {}, &got), kOk);
    EXPECT_EQ(got.toString(), "renamed");
    // Job state is shared by every instance of the kind.
    auto other = create<pl::example::IExample>(pl::example::kProgId);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name(), "renamed");
}

TEST_F(Created, EventsReachEverySinkAndASinkMayCancelFromTheFirstEvent) {
    std::vector<std::pair<int, int>> seen;
    int secondSinkCalls = 0;
    auto sink = EventSink::create();
    sink->on(pl::example::kEventProgress, [&](std::span<Variant> a) {
        ASSERT_EQ(a.size(), 2u);
        seen.emplace_back(a[0].toInt(), a[1].toInt());
        // run() hasn't returned yet at this point. The flag set here is tested before its second
        // frame, so the job ends after one.
        if (seen.size() == 1) ctrl_->cancel();  // re-entrant, from inside run()
    });
    auto second = EventSink::create();
    second->on(pl::example::kEventProgress, [&](std::span<Variant>) { ++secondSinkCalls; });
    Connection c1(ctrl_, pl::example::kEventsIid, sink);
    Connection c2(ctrl_, pl::example::kEventsIid, second);
    ASSERT_TRUE(c1.connected());
    ASSERT_TRUE(c2.connected());

    // The cancel comes from the first sink, yet the second still receives the event being sent, so
    // both see exactly one.
    EXPECT_EQ(ctrl_->run(10), 1);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{10, 1}}));
    EXPECT_EQ(secondSinkCalls, 1);

    // The cancel of the last job does not reach the next one.
    ctrl_->cancel();
    seen.clear();
    c1.disconnect();
    // run() clears the flag when it starts, so the cancel made while no job was running has no
    // effect and all 3 frames are done.
    EXPECT_EQ(ctrl_->run(3), 3);
    EXPECT_TRUE(seen.empty());
    // One event from the cancelled job plus three from this one; disconnecting the first sink
    // leaves the second connected.
    EXPECT_EQ(secondSinkCalls, 4);

    // Only the control's event interface (or plain dispatch) can be connected.
    Connection wrong(ctrl_, pl::example::kClsid, sink);
    EXPECT_EQ(wrong.result(), kNoInterface);
}

TEST_F(Created, LibraryStaysWhileObjectsLive) {
    using CanUnload = HRESULT (*)();
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so a non-null result shows
    // that creating the control loaded it. The handle also keeps the library mapped while
    // canUnload is called after the control is gone.
    void* h = dlopen(builtLibrary("pl_com_example").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto canUnload = reinterpret_cast<CanUnload>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), kFalse);
    // Drops the only reference to the control, after which the library's answer must change from
    // kFalse to kOk.
    ctrl_.reset();
    EXPECT_EQ(canUnload(), kOk);
    // Gives back the reference taken by dlopen above. It comes last because canUnload points into
    // the library.
    dlclose(h);
}

}  // namespace
