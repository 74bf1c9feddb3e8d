// Stand-in for the POSIX header in the Windows test programs: a test file
// may include it for cases of its own that the Windows set leaves out. Any
// use of getrlimit/setrlimit still fails to compile, as it should.
#pragma once
