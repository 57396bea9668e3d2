// The name of the fuzz target a replay binary runs, the one part of the
// replay (replay_test.cpp, compiled once for all of them) that differs from
// one target to another: SVC_FUZZ_TARGET is given to each binary's build.
extern const char fuzz_target_name[] = SVC_FUZZ_TARGET;
