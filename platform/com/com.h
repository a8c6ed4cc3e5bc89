#pragma once

// The codec control frame: in-process control libraries with dispatch interfaces, events,
// self-registration in a registry file of our own, and creation by ProgID.
//
// How to build a control on the frame
// -----------------------------------
// 1. Public header (what hosts include), e.g. controls/Foo/foo.h:
//      struct IFoo : pl::com::IControl {
//          static const pl::com::Guid& iid();             // the dispatch interface's IID
//          virtual int32_t decodeFile(const std::string& in, const std::string& out) = 0;
//          virtual void cancel() = 0;
//      };
//    plus the identities hosts need (ProgID, event IID, event DISPIDs).
// 2. The control class derives from pl::com::ControlBase<IFoo, CFooCtrl>, implements the typed
//    methods and gives the member table for late-bound calls:
//      static const pl::com::DispatchTable<CFooCtrl>& dispatchTable() {
//          static const pl::com::DispatchTable<CFooCtrl> t{
//              pl::com::method(1, "decodeFile", &CFooCtrl::decodeFile),
//              pl::com::method(2, "cancel", &CFooCtrl::cancel)};
//          return t;
//      }
//    Parameter types come from the member functions (int32_t for long, int16_t for short,
//    bool, std::string for strings in UTF-8; a non-const reference is a by-reference
//    parameter). AboutBox (-552) is provided by the base. Events: fire(dispId, {args...}) runs
//    every connected sink synchronously; a sink may call the control (e.g. cancel) from there.
//    Job state that the control kind shares process-wide lives in namespace-scope variables
//    of the library, not in the instance.
// 3. One ServerInfo (identities, type library with describeMembers<CFooCtrl>(), a
//    pl::com::Module, createControl) returned by a function, and in one source file
//      PL_COM_DEFINE_SERVER(fooServerInfo)
//    which exports DllRegisterServer, DllUnregisterServer, DllGetClassObject, DllCanUnloadNow.
// 4. CMake: add_library(Foo SHARED ...) linking platform_com (a shared library: one frame per
//    process); it lands in build/lib beside libplatform_com.so, the only folder hosts load
//    from. tests/platform/com/example_control.* is a complete small example.
//
// How a host uses a control
//      auto foo = pl::com::create<IFoo>("FOO.FooCtrl.1", &hr, &error);   // refuses libraries
//                                                                      // outside libraryFolder()
//      auto sink = pl::com::EventSink::create();
//      sink->on(1, [&](std::span<pl::com::Variant> a) { ...; if (stop) foo->cancel(); });
//      pl::com::Connection events(foo, kFooEventsIid, sink);
//      foo->decodeFile(in, out);                        // typed call
//      foo->invoke(1, pl::com::InvokeKind::Method, args, &result);   // or by DISPID
//
// Registration: the registry is one file, registryPath(): setRegistryPath() or the environment
// variable PL_COM_REGISTRY, else $XDG_DATA_HOME/pellandry/registry. The tool
// `pl-regsvr [-u] library.so...` (build/bin) registers libraries, as the install does; a test
// points the registry at a scratch file and calls registerLibrary(buildDir()/"lib"/"libFoo.so").

#include "platform/com/dispatch.h"
#include "platform/com/error_info.h"
#include "platform/com/host.h"
#include "platform/com/object.h"
#include "platform/com/registry.h"
#include "platform/com/server.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"
