// SPDX-License-Identifier: MIT
// The Windows look into processes, over the test sleeper that the test starts and over the test's
// own sockets. Under Wine some answers are missing; the checks say which.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/process_inspection.h"
#include "platform/windows/test_child.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_process_source.h"

namespace {

using platform::InspectionStatus;
using platform::windows::toUtf8;
using platform::windows::WindowsProcessSource;
using platform::windows::test::runsUnderWine;
using platform::windows::test::sleeperPath;
using platform::windows::test::TestChild;

TEST(WindowsProcessInspection, TheSleepersThreadsMemoryAndModules) {
  const TestChild child;
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;
  platform::ProcessInspection* inspection = source.inspection();
  ASSERT_NE(inspection, nullptr);

  const auto threads = inspection->threads(child.processId());
  ASSERT_EQ(threads.status, InspectionStatus::Done);
  EXPECT_EQ(threads.items.size(), 2u) << "the main thread and the one that waits";
  for (const platform::ThreadEntry& thread : threads.items) {
    EXPECT_NE(thread.threadId, 0u);
    EXPECT_GT(thread.priorityBase, 0);
  }

  const auto memory = inspection->memory(child.processId(), 10);
  ASSERT_EQ(memory.status, InspectionStatus::Done);
  ASSERT_TRUE(memory.rollup.resident);
  EXPECT_GT(*memory.rollup.resident, 0u);
  if (runsUnderWine()) {
    // Wine 8 tells no private commit: the figure is unknown, not 0.
    EXPECT_FALSE(memory.rollup.privateBytes);
  } else {
    ASSERT_TRUE(memory.rollup.privateBytes);
    EXPECT_GT(*memory.rollup.privateBytes, 0u);
  }
  EXPECT_EQ(inspection->privateMemory(child.processId()), memory.rollup.privateBytes);

  const auto held = inspection->heldFiles(child.processId());
  ASSERT_EQ(held.status, InspectionStatus::Done);
  const std::string sleeper = toUtf8(sleeperPath());
  EXPECT_TRUE(std::any_of(held.items.begin(), held.items.end(), [&](const platform::HeldFile& f) {
    return f.kind == platform::HeldFileKind::Module &&
           CompareStringOrdinal(platform::windows::toWide(f.path).c_str(), -1,
                                sleeperPath().c_str(), -1, TRUE) == CSTR_EQUAL;
  })) << sleeper;

  // The files a process holds are not told on this system.
  EXPECT_EQ(inspection->openFiles(child.processId()).status, InspectionStatus::NotAvailable);
  EXPECT_EQ(inspection->threads(0).status, InspectionStatus::NotAvailable);
}

TEST(WindowsProcessInspection, AThreadByTheNameItGaveItself) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription == nullptr) GTEST_SKIP() << "no thread names on this system";
  ASSERT_TRUE(SUCCEEDED(setDescription(GetCurrentThread(), L"tm-inspector")));
  WindowsProcessSource source;
  const auto threads = source.inspection()->threads(GetCurrentProcessId());
  ASSERT_EQ(threads.status, InspectionStatus::Done);
  const auto self = std::find_if(
      threads.items.begin(), threads.items.end(),
      [](const platform::ThreadEntry& thread) { return thread.threadId == GetCurrentThreadId(); });
  ASSERT_NE(self, threads.items.end());
  EXPECT_EQ(self->name, "tm-inspector");
  EXPECT_EQ(self->priorityBase, 8);
  setDescription(GetCurrentThread(), L"");
}

TEST(WindowsProcessInspection, TheEnvironmentTheChildWasStartedWith) {
  SetEnvironmentVariableW(L"TM_INSPECTION_MARK", L"visible-value");
  const TestChild child;
  SetEnvironmentVariableW(L"TM_INSPECTION_MARK", nullptr);
  ASSERT_TRUE(child.started());
  WindowsProcessSource source;
  const auto environment = source.inspection()->environment(child.processId());
  ASSERT_EQ(environment.status, InspectionStatus::Done);
  const auto mark = std::find_if(
      environment.items.begin(), environment.items.end(),
      [](const platform::EnvironmentVariable& v) { return v.name == "TM_INSPECTION_MARK"; });
  ASSERT_NE(mark, environment.items.end());
  EXPECT_EQ(mark->value, "visible-value");
}

TEST(WindowsProcessInspection, AListeningSocketAndAConnectedPairOfTheTest) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 2), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  const std::uint16_t port = ntohs(address.sin_port);

  WindowsProcessSource source;
  const auto sockets = source.inspection()->connections(GetCurrentProcessId());
  const auto closeAll = [&] {
    closesocket(server);
    closesocket(client);
    closesocket(listener);
    WSACleanup();
  };
  if (runsUnderWine()) {
    // Wine 8's tables name no owning process: no process's own sockets can be told.
    EXPECT_EQ(sockets.status, InspectionStatus::NotAvailable);
    closeAll();
    GTEST_SKIP() << "Wine names no owner in its connection tables";
  }
  ASSERT_EQ(sockets.status, InspectionStatus::Done);
  int listening = 0, connected = 0;
  for (const platform::ConnectionEntry& socket : sockets.items) {
    if (socket.protocol != platform::ConnectionProtocol::Tcp) continue;
    if (socket.state == "LISTEN" && socket.localPort == port) {
      ++listening;
      EXPECT_EQ(socket.localAddress, "127.0.0.1");
    }
    if (socket.state == "ESTABLISHED" && (socket.localPort == port || socket.remotePort == port)) {
      ++connected;
    }
  }
  EXPECT_EQ(listening, 1);
  EXPECT_EQ(connected, 2);
  closeAll();
}

TEST(WindowsProcessInspection, AnEndedChildHasGone) {
  std::uint32_t processId = 0;
  WindowsProcessSource source;
  {
    const TestChild child;
    ASSERT_TRUE(child.started());
    processId = child.processId();
  }
  // The id is not reused this soon; the process it named has ended.
  EXPECT_EQ(source.inspection()->threads(processId).status, InspectionStatus::Gone);
  EXPECT_EQ(source.inspection()->memory(processId, 3).status, InspectionStatus::Gone);
}

}  // namespace
