#pragma once
// The processes a test starts (planning-server, the SMTP test server, the balancer) end with
// the test: killed by the kernel when the test process dies, even by SIGKILL or a crash, so
// that no server outlives a test nobody is waiting for any more.

class QProcess;

// Before p is started. The child gets SIGKILL when the thread that starts it ends, so start
// children from the test's main thread.
void endWithThisProcess(QProcess &p);
