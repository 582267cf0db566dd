#pragma once
// A figure beside its reference measured in the same run. On a shared machine one round says
// little: run with --benchmark_repetitions=N (and --benchmark_enable_random_interleaving=true, so
// the two take turns); each pairing is then printed as the min / median / max of both figures over
// the rounds, the ratio of the medians, and the lowest and highest ratio of round k to round k.
// The benchmarks skipped for work not done are told at the end, as checked.h's reporter tells them.
//
// On a processor with AVX-512, compareWithoutAvx512() adds a second run of the same binary with the
// same arguments, glibc's AVX-512 string and memory routines switched off for that process
// (GLIBC_TUNABLES), and prints each benchmark of both runs over the rounds and their ratio: on some
// Intel cores those routines once made the program's arithmetic several times slower, which this
// shows on the next machine at once.

#include "checked.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

class SameRunReporter : public checked::Reporter {
public:
    // Cpu is Google Benchmark's CPU time: that of the thread running the benchmark loop alone.
    // Wall is also the time a benchmark sets itself (UseManualTime), such as another process's
    // CPU time that it measured. User is the user-mode CPU time a benchmark gives in its counter
    // kUserCounter (microseconds an iteration): without the kernel's share, such as an fsync's.
    // Process is the CPU time of the whole process, every thread of it, a benchmark gives in its
    // counter kProcessCounter (microseconds an iteration).
    enum Clock { Cpu, Wall, User, Process };
    static constexpr const char *kUserCounter = "user_cpu_us";
    static constexpr const char *kProcessCounter = "process_cpu_us";

    // `figure` and `reference` are benchmark names as printed (without the aggregates' suffixes).
    void pair(std::string figure, std::string reference, std::string title, Clock clock = Cpu)
    {
        pair(std::move(figure), clock, std::move(reference), clock, std::move(title));
    }
    void pair(std::string figure, Clock figureClock, std::string reference, Clock referenceClock, std::string title)
    {
        m_pairs.push_back({std::move(figure), std::move(reference), std::move(title), figureClock, referenceClock});
    }

    static constexpr const char *kAvx512Off = "glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW,-AVX512DQ";

    // Call before checked::Run, with main's arguments. Nothing on a processor without AVX-512, or
    // when only listing.
    void compareWithoutAvx512(int argc, char **argv)
    {
        if (std::getenv(kChildVariable)) {
            m_child = true;
            SetOutputStream(&m_nowhere); // the parent prints; this run only hands its rounds over
            return;
        }
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx512f")) {
            m_noAvx512 = true;
            return;
        }
        if (checked::Truthy(checked::FlagValue(argc, argv, "benchmark_list_tests", "false")))
            return;
        m_arguments.assign(argv + 1, argv + argc);
        m_compare = true;
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                const auto user = r.counters.find(kUserCounter);
                const auto process = r.counters.find(kProcessCounter);
                const Round round{r.GetAdjustedCPUTime() * toMicroseconds(r.time_unit),
                                  r.GetAdjustedRealTime() * toMicroseconds(r.time_unit),
                                  user != r.counters.end() ? double(user->second) : -1.0,
                                  process != r.counters.end() ? double(process->second) : -1.0};
                m_rounds[r.benchmark_name()].push_back(round);
                if (m_child)
                    std::printf("%s\t%s\t%.17g\t%.17g\n", kRoundLine, r.benchmark_name().c_str(), round.cpu, round.wall);
            }
        checked::Reporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        if (m_child) {
            std::fflush(stdout);
            checked::Reporter::Finalize();
            return;
        }
        printWithoutAvx512();
        for (const Pair &p : m_pairs) {
            const auto a = m_rounds.find(p.figure), b = m_rounds.find(p.reference);
            if (a == m_rounds.end() || b == m_rounds.end())
                continue;
            const std::vector<double> x = values(a->second, p.clock), y = values(b->second, p.referenceClock);
            if (std::count(x.begin(), x.end(), -1.0) || std::count(y.begin(), y.end(), -1.0))
                continue; // no user or process time given
            const std::vector<double> ratios = rounds::ratios(x, y);
            std::printf("\n%s (%s time, %zu rounds)\n", p.title.c_str(), clockName(p.clock), x.size());
            std::printf("  %-58s min %10.3f  median %10.3f  max %10.3f us\n", p.figure.c_str(), least(x), median(x), most(x));
            std::printf("  %-58s min %10.3f  median %10.3f  max %10.3f us\n", p.reference.c_str(), least(y), median(y),
                        most(y));
            if (median(y) > 0 && !ratios.empty())
                std::printf("  ratio of the medians %.3f; round by round %.3f to %.3f\n", median(x) / median(y), least(ratios),
                            most(ratios));
        }
        std::fflush(stdout);
        checked::Reporter::Finalize();
    }

private:
    static constexpr const char *kChildVariable = "KORA_BENCH_AVX512_OFF_RUN";
    static constexpr const char *kRoundLine = "avx512-off-round";

    struct Round {
        double cpu, wall, user = -1, process = -1; // user, process: -1 when not given
    };

    // A nowhere stream for the second run's console.
    struct NoBuffer : std::streambuf {
        int overflow(int c) override { return c; }
    };

    // The second run, its rounds by benchmark name; false when it failed.
    bool runWithoutAvx512(std::map<std::string, std::vector<Round>> &out)
    {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0 && std::strncmp(*e, kChildVariable, std::strlen(kChildVariable)) != 0)
                env.emplace_back(*e);
        env.push_back(std::string("GLIBC_TUNABLES=") + kAvx512Off);
        env.push_back(std::string(kChildVariable) + "=1");
        std::vector<std::string> args{"/proc/self/exe"};
        args.insert(args.end(), m_arguments.begin(), m_arguments.end());
        std::vector<char *> argp, envp;
        for (std::string &a : args)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0) {
            close(pipeEnds[0]);
            return false;
        }
        FILE *in = fdopen(pipeEnds[0], "r");
        char line[4096];
        while (in && std::fgets(line, sizeof line, in)) {
            char *tab1 = std::strchr(line, '\t');
            if (!tab1 || std::strncmp(line, kRoundLine, std::size_t(tab1 - line)) != 0)
                continue;
            char *tab2 = std::strchr(tab1 + 1, '\t');
            if (!tab2)
                continue;
            Round r{};
            if (std::sscanf(tab2 + 1, "%lf %lf", &r.cpu, &r.wall) == 2)
                out[std::string(tab1 + 1, tab2)].push_back(r);
        }
        if (in)
            std::fclose(in);
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void printWithoutAvx512()
    {
        if (m_noAvx512) {
            std::printf("\nno AVX-512 on this processor: no run without glibc's AVX-512 routines to compare with\n");
            return;
        }
        if (!m_compare || m_rounds.empty())
            return;
        std::fflush(stdout);
        std::map<std::string, std::vector<Round>> off;
        if (!runWithoutAvx512(off))
            noteFailure(std::string("the second run with GLIBC_TUNABLES=") + kAvx512Off + " failed");
        std::printf("\nThis run against a second run of this binary with GLIBC_TUNABLES=%s\n"
                    "(glibc's AVX-512 routines off), median [min to max] over the rounds:\n",
                    kAvx512Off);
        std::printf("  %-58s %33s %33s %7s\n", "", "AVX-512 on (this run)", "AVX-512 off", "ratio");
        for (const auto &[name, on] : m_rounds) {
            const auto o = off.find(name);
            if (o == off.end())
                continue;
            // A time set by the benchmark itself (another process's CPU) is its "real" time.
            const Clock clock = name.find("manual_time") != std::string::npos ? Wall : Cpu;
            const std::vector<double> x = values(on, clock), y = values(o->second, clock);
            std::printf("  %-58s %10.3f [%8.3f to %8.3f] %10.3f [%8.3f to %8.3f] %6.2fx  us %s\n", name.c_str(), median(x), least(x),
                        most(x), median(y), least(y), most(y), median(y) > 0 ? median(x) / median(y) : 0.0,
                        clock == Cpu ? "CPU" : "own");
        }
    }

    struct Pair {
        std::string figure, reference, title;
        Clock clock, referenceClock;
    };
    static double toMicroseconds(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kNanosecond: return 1e-3;
        case benchmark::kMicrosecond: return 1;
        case benchmark::kMillisecond: return 1e3;
        default: return 1e6;
        }
    }
    static std::vector<double> values(const std::vector<Round> &rounds, Clock clock)
    {
        std::vector<double> v;
        for (const Round &r : rounds)
            v.push_back(clock == Cpu ? r.cpu : clock == User ? r.user : clock == Process ? r.process : r.wall);
        return v;
    }
    static const char *clockName(Clock clock)
    {
        switch (clock) {
        case Cpu: return "CPU";
        case User: return "user CPU";
        case Process: return "process CPU";
        case Wall: break;
        }
        return "wall";
    }
    static double least(const std::vector<double> &v) { return rounds::least(v); }
    static double most(const std::vector<double> &v) { return rounds::most(v); }
    static double median(const std::vector<double> &v) { return rounds::median(v); }

    std::vector<Pair> m_pairs;
    std::map<std::string, std::vector<Round>> m_rounds;
    std::vector<std::string> m_arguments;
    bool m_child = false, m_noAvx512 = false, m_compare = false;
    NoBuffer m_noBuffer;
    std::ostream m_nowhere{&m_noBuffer};
};
