// The end of an instance: fmi2Terminate, fmi2Reset and fmi2FreeInstance, and
// several live instances sharing the one simulation object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "counting_allocator.h"
#include "run_fixture.h"
#include "sim_script.h"
#include "thread_runner.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using runFixture::callMark;
using runFixture::javaCallsSince;
using runFixture::callTextsSince;
using runFixture::errorLine;
using runFixture::illegalCallLine;
using runFixture::record;
using runFixture::stateOf;
using runFixture::traceLine;
using simScript::JavaCall;

namespace {

// A state reached through the exported functions, as a host would reach it.
struct Phase {
    // Only a label for SCOPED_TRACE. The tests compare the state itself against literal names, so
    // extra words such as "after a step" do no harm here.
    std::string name;
    fmi2Type type;
    // reachPhase calls this without checking it, so a phase that needs no steps still supplies a
    // lambda that does nothing; an empty std::function would throw when called.
    std::function<void(fmi2Component)> reach;
};

// ASSERT_EQ returns from the enclosing function, which must therefore return void. A failure here
// ends only this helper: it is recorded, but the phase and the test that called it go on.
void stepOnce(fmi2Component c) { ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK); }

// Makes one step fail by scripting Java's answer to doStepModel, which the library reports as
// fmi2Error.
void failStep(fmi2Component c) {
    simScript::setAnswer("doStepModel", false);
    ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2Error);
    // The script outlives this call, so the answer is put back. Otherwise every later step would
    // fail too, for example the one taken after fmi2Reset in
    // SetUpAndInitializationReachJavaAgainAfterwards.
    simScript::setAnswer("doStepModel", true);
}

// Instantiated, then brought by reach to its phase.
fmi2Component reachPhase(RunHost& run, const Phase& phase, bool logging) {
    // The phase decides the FMU type because some states exist for one type only: the event mode
    // and continuous time phases ask for fmi2ModelExchange, the others for fmi2CoSimulation.
    fmi2Component c = run.instantiate(InstantiateArgs().type(phase.type).logging(logging));
    // A null instance skips reach and is returned as it is, so callers check the result with
    // ASSERT_NE before they touch the record.
    if (c) phase.reach(c);
    return c;
}

// Leaves the instance in initialization mode. The experiment is set up first, with no tolerance
// and no stop time, and starts at 0.0, where stepOnce begins its step.
void enterInit(fmi2Component c) {
    ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
}

// The state this ends in depends on the type. A co-simulation instance can take fmi2DoStep
// straight away, while a model exchange instance is in StateEventMode, which is why eventMode
// needs nothing more than this function.
void initialize(fmi2Component c) {
    enterInit(c);
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
}

const Phase instantiated{"StateInstantiated", fmi2CoSimulation, [](fmi2Component) {}};
const Phase initializationMode{"StateInitializationMode", fmi2CoSimulation, enterInit};
const Phase afterStep{"StateStepComplete after a step", fmi2CoSimulation, [](fmi2Component c) {
                          initialize(c);
                          stepOnce(c);
                      }};
const Phase eventMode{"StateEventMode", fmi2ModelExchange, initialize};
// Event mode comes first: fmi2EnterContinuousTimeMode is called on the state that initialize
// leaves a model exchange instance in.
const Phase continuousTime{"StateContinuousTimeMode", fmi2ModelExchange, [](fmi2Component c) {
                               initialize(c);
                               ASSERT_EQ(fmi2EnterContinuousTimeMode(c), fmi2OK);
                           }};
const Phase terminated{"StateTerminated", fmi2CoSimulation, [](fmi2Component c) {
                           initialize(c);
                           stepOnce(c);
                           ASSERT_EQ(fmi2Terminate(c), fmi2OK);
                       }};
// One good step comes before the failing one, so the instance already holds values from Java when
// it enters the error state. Both steps use the same communication point, 0.0.
const Phase afterFailedStep{"StateError after a failed step", fmi2CoSimulation, [](fmi2Component c) {
                                initialize(c);
                                stepOnce(c);
                                failStep(c);
                            }};

// freeMemory as the host's allocator, recording what it is given in order.
std::vector<void*> releasedBlocks;
// The freeMemory callback receives nothing but the block, so the list it fills has to live at
// namespace scope. It therefore carries over between runs, and each test clears it just before the
// release it examines.
void recordingRelease(void* block) {
    // Only the address is kept, for comparison. Once the next line has run, the entry points at
    // freed memory and must not be dereferenced.
    releasedBlocks.push_back(block);
    CountingAllocator::release(block);
}
// The last two members, stepFinished and componentEnvironment, stay null. The object has static
// storage because a record keeps a pointer to its callbacks, which has to stay valid until the
// instance is freed.
const fmi2CallbackFunctions recordingCallbacks{&RecordingLogger::callback, &CountingAllocator::allocate,
                                               &recordingRelease, nullptr, nullptr};

// The blocks of a record in the order they must be given back.
std::vector<void*> blocksOf(fmi2Component c) {
    // The addresses are copied out of the record, so this has to run before fmi2FreeInstance. The
    // record is itself an allocated block and comes last, since the other pointers are read from
    // it. SkipsBlocksThatAreNull uses positions in this list as indices, so the two orders must
    // change together.
    const ComponentRecord& r = record(c);
    return {r.reals, r.integers, r.booleans, r.strings, r.positiveFlags, r.instanceName, r.guid, c};
}

} // namespace

// ---- fmi2Terminate -----------------------------------------------------------

TEST(Terminate, EndsTheRunOnBothSidesFromEveryStateThatRuns) {
    // Each pass builds its own RunHost, so no state or log line carries over from one phase to the
    // next.
    for (const Phase& phase : {afterStep, eventMode, continuousTime}) {
        SCOPED_TRACE(phase.name);
        RunHost run;
        fmi2Component c = reachPhase(run, phase, true);
        ASSERT_NE(c, nullptr);
        // Both marks are taken after the phase is reached, so the comparisons below see only what
        // fmi2Terminate itself causes: one call to Java carrying the instance name, and one trace
        // line.
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        EXPECT_EQ(fmi2Terminate(c), fmi2OK);
        EXPECT_THAT(callTextsSince(calls), ElementsAre(R"(doTerminate("inst"))"));
        EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{traceLine("fmi2Terminate")});
        EXPECT_EQ(stateOf(c), "StateTerminated");
    }
}

TEST(Terminate, ValuesStillAnswerAfterwards) {
    RunHost run;
    // Scripted before the phase is reached, because a step ends by fetching getData and these are
    // the values it has to find.
    simScript::setData(std::vector<double>{2.5, -4.0});
    fmi2Component c = reachPhase(run, afterStep, false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fmi2Terminate(c), fmi2OK);
    const fmi2ValueReference vr[] = {0, 1, 2, 3};
    fmi2Real value[4] = {};
    EXPECT_EQ(fmi2GetReal(c, vr, 4, value), fmi2OK);
    // The two scripted values fill four reals: references 0 and 1 read 2.5 and -4.0, and
    // references 2 and 3 read the same pair again.
    EXPECT_THAT(value, ElementsAre(2.5, -4.0, 2.5, -4.0));
    EXPECT_EQ(stateOf(c), "StateTerminated");
}

TEST(Terminate, OutsideARunItIsAnIllegalCallThatResetLeaves) {
    // Cancelling when no step is pending is answered with fmi2Error and leaves the instance in
    // StateError. This phase covers a second fmi2Terminate-like call on an instance that has
    // already failed.
    const Phase cancelled{"StateError", fmi2CoSimulation, [](fmi2Component c) {
                              initialize(c);
                              ASSERT_EQ(fmi2CancelStep(c), fmi2Error);
                          }};
    for (const Phase& phase : {instantiated, initializationMode, terminated, cancelled}) {
        SCOPED_TRACE(phase.name);
        RunHost run;
        fmi2Component c = reachPhase(run, phase, false);
        ASSERT_NE(c, nullptr);
        // This mark also spans the fmi2Reset below, so the final check shows that neither the
        // refused call nor the reset reaches Java.
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        EXPECT_EQ(fmi2Terminate(c), fmi2Error);
        // Logging is off for this instance, yet the error line is expected: errors reach the host
        // without logging being requested, while trace lines do not.
        EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{illegalCallLine("fmi2Terminate")});
        EXPECT_EQ(stateOf(c), "StateError");
        EXPECT_EQ(fmi2Reset(c), fmi2OK);
        EXPECT_EQ(stateOf(c), "StateInstantiated");
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
    }
}

// The mask 0x0B8 is 1011 1000 in binary, so it has four bits set, one for each state named below.
// Allowing the call in another state means adding that state's bit here.
TEST(Terminate, IsAcceptedOnlyInItsStates) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    // StateEventMode, StateContinuousTimeMode, StateStepComplete, StateStepFailed.
    run.expectAllowedStates(c, "fmi2Terminate", 0x0B8, [&] { return fmi2Terminate(c); });
}

// ---- fmi2Reset -----------------------------------------------------------------

TEST(Reset, ChangesOnlyTheStateAndTheDirtyFlag) {
    // The list covers both FMU types and an error state. For every one of them the reset must end
    // in StateInstantiated without a call to Java.
    for (const Phase& phase :
         {instantiated, initializationMode, afterStep, eventMode, continuousTime, terminated, afterFailedStep}) {
        SCOPED_TRACE(phase.name);
        RunHost run;
        fmi2Component c = reachPhase(run, phase, true);
        ASSERT_NE(c, nullptr);
        // A reference, so the checks after fmi2Reset read the live record and not an earlier copy.
        ComponentRecord& r = record(c);
        // Values that nothing but a reset could change, so that a change shows.
        r.valuesDirty = fmi2False;
        // Distinctive values that a reset to defaults would not produce. 7.25 and 3.5 are exact in
        // binary, so they can be compared with EXPECT_EQ.
        r.time = 7.25;
        // The flags alternate between true and false, so clearing them all, setting them all or
        // shifting them by one position makes at least one check below fail.
        r.eventInfo = fmi2EventInfo{fmi2True, fmi2False, fmi2True, fmi2False, fmi2True, 3.5};
        r.newEventIteration = fmi2True;
        for (size_t i = 0; i < r.realsLength; ++i) r.reals[i] = 10.0 + static_cast<double>(i);
        // This copies the pointers in the record but not the arrays behind them. It can show that
        // reals still points to the same block, but not that its contents are unchanged;
        // realsBefore below holds those.
        const ComponentRecord before = r;
        const std::vector<double> realsBefore(r.reals, r.reals + r.realsLength);
        const size_t calls = callMark();
        const size_t lines = run.logMark();

        EXPECT_EQ(fmi2Reset(c), fmi2OK);

        EXPECT_EQ(stateOf(c), "StateInstantiated");
        // The flag was set to false above, so a true value here can only come from fmi2Reset.
        EXPECT_EQ(r.valuesDirty, fmi2True);
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
        EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{traceLine("fmi2Reset")});
        // The same address means the array was neither freed nor allocated again; the next check
        // compares the numbers in it, which are 10, 11, 12 and so on.
        EXPECT_EQ(r.reals, before.reals);
        EXPECT_EQ(std::vector<double>(r.reals, r.reals + r.realsLength), realsBefore);
        EXPECT_EQ(r.realsLength, before.realsLength);
        EXPECT_EQ(r.time, 7.25);
        EXPECT_EQ(r.eventInfo.newDiscreteStatesNeeded, fmi2True);
        EXPECT_EQ(r.eventInfo.terminateSimulation, fmi2False);
        EXPECT_EQ(r.eventInfo.nominalsOfContinuousStatesChanged, fmi2True);
        EXPECT_EQ(r.eventInfo.valuesOfContinuousStatesChanged, fmi2False);
        EXPECT_EQ(r.eventInfo.nextEventTimeDefined, fmi2True);
        EXPECT_EQ(r.eventInfo.nextEventTime, 3.5);
        EXPECT_EQ(r.newEventIteration, fmi2True);
        EXPECT_EQ(r.fmuType, before.fmuType);
        // The pointer check shows that the name was not copied again, and the string check below
        // shows that its text was not overwritten in place.
        EXPECT_EQ(r.instanceName, before.instanceName);
        EXPECT_STREQ(r.instanceName, "inst");
        EXPECT_EQ(r.guid, before.guid);
        EXPECT_EQ(r.callbacks, before.callbacks);
        EXPECT_EQ(r.componentEnvironment, before.componentEnvironment);
        EXPECT_EQ(r.loggingOn, before.loggingOn);
        for (int i = 0; i < logCategoryCount; ++i) {
            EXPECT_EQ(r.logCategoryEnabled[i], before.logCategoryEnabled[i]);
        }
    }
}

TEST(Reset, SetUpAndInitializationReachJavaAgainAfterwards) {
    RunHost run;
    fmi2Component c = reachPhase(run, afterFailedStep, false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fmi2Reset(c), fmi2OK);
    const size_t calls = callMark();
    ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 1.0, fmi2True, 2.0), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi2DoStep(c, 1.0, 0.5, fmi2False), fmi2OK);
    std::vector<std::string> methods;
    for (const JavaCall& call : javaCallsSince(calls)) methods.push_back(call.method);
    EXPECT_THAT(methods, ::testing::IsSupersetOf({"doSetupExperiment", "doInitializeModel", "doStepModel"}));
    EXPECT_EQ(stateOf(c), "StateStepComplete");
}

// The mask 0x7BE is 0111 1011 1110 in binary, which has nine bits set.
// IsRefusedOnlyInTheStatesNoFunctionEnters uses the same value for fmi2FreeInstance, so a state
// added to one probably concerns the other.
TEST(Reset, IsAcceptedInEveryStateAFunctionCanEnter) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    // Every state but StateStartAndEnd, StateStepInProgress and StateFatal.
    run.expectAllowedStates(c, "fmi2Reset", 0x7BE, [&] { return fmi2Reset(c); });
}

// ---- fmi2FreeInstance ----------------------------------------------------------

TEST(FreeInstance, TellsJavaAndGivesEveryBlockBackInOrder) {
    for (const Phase& phase : {instantiated, afterStep, terminated, afterFailedStep}) {
        for (const bool unknownThread : {false, true}) {
            SCOPED_TRACE(phase.name + (unknownThread ? " on an unknown thread" : ""));
            RunHost run;
            // Set before the instance is created, because fmi2Instantiate is where the callbacks
            // are handed over.
            run.callbacks = &recordingCallbacks;
            fmi2Component c = reachPhase(run, phase, true);
            ASSERT_NE(c, nullptr);
            // Read while the record still exists; after the release there is nothing left to read
            // the addresses from.
            const std::vector<void*> blocks = blocksOf(c);
            releasedBlocks.clear();
            const size_t calls = callMark();
            const size_t lines = run.logMark();

            // The test frees the instance itself, so RunHost is told to let go of it first. After
            // the release c is a dangling pointer and is not used again.
            run.forget(c);
            if (unknownThread) {
                // The release calls Java, so a thread the VM does not know has to be attached for
                // it and detached again before the call returns.
                const ThreadRun thread = runOnUnknownThread([&] { fmi2FreeInstance(c); });
                EXPECT_TRUE(thread.detachedAfter);
            } else {
                fmi2FreeInstance(c);
            }

            EXPECT_THAT(callTextsSince(calls), ElementsAre(R"(doFreeInstance("inst"))"));
            EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{traceLine("fmi2FreeInstance")});
            // Comparing whole vectors checks the length as well as the order, so a block that is
            // missing, released twice or added also fails.
            EXPECT_EQ(releasedBlocks, blocks)
                << "reals, integers, booleans, strings, positiveFlags, instanceName, guid, then the record";
            EXPECT_EQ(run.host.allocator.nullReleases(), 0u);
            EXPECT_TRUE(run.host.allocator.balanced()) << run.host.allocator.report();
            EXPECT_EQ(simScript::liveSimObjects(), 0) << "the last instance releases the simulation object";
        }
    }
}

// Seven passes, one for each block the record points to. The record itself, the eighth entry of
// blocksOf, cannot be null.
TEST(FreeInstance, SkipsBlocksThatAreNull) {
    const char* const fields[] = {"reals", "integers", "booleans", "strings", "positiveFlags", "instanceName", "guid"};
    for (size_t skipped = 0; skipped < 7; ++skipped) {
        SCOPED_TRACE(fields[skipped]);
        RunHost run;
        run.callbacks = &recordingCallbacks;
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        std::vector<void*> blocks = blocksOf(c);
        // fmi2Instantiate never hands out a record with a NULL block, so the
        // block is given back here and its pointer cleared, as a host whose
        // allocateMemory answered NULL would leave it.
        ComponentRecord& r = record(c);
        // The entries stand in the order of fields and of blocksOf, so one index selects the same
        // block in all three. std::exchange returns the old pointer and clears the member in one
        // step.
        const std::function<void*(ComponentRecord&)> clearBlock[] = {
            [](ComponentRecord& x) -> void* { return std::exchange(x.reals, nullptr); },
            [](ComponentRecord& x) -> void* { return std::exchange(x.integers, nullptr); },
            [](ComponentRecord& x) -> void* { return std::exchange(x.booleans, nullptr); },
            [](ComponentRecord& x) -> void* { return std::exchange(x.strings, nullptr); },
            [](ComponentRecord& x) -> void* { return std::exchange(x.positiveFlags, nullptr); },
            [](ComponentRecord& x) -> void* { return std::exchange(x.instanceName, nullptr); },
            [](ComponentRecord& x) -> void* { return std::exchange(x.guid, nullptr); },
        };
        // Released directly through CountingAllocator, not through recordingRelease. The
        // allocator's balance still comes out even, and the block does not appear in
        // releasedBlocks.
        CountingAllocator::release(clearBlock[skipped](r));
        // The expected list loses the same entry. With skipped at 2, booleans goes and seven
        // blocks remain: reals, integers, strings, positiveFlags, instanceName, guid and the
        // record.
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(skipped));
        releasedBlocks.clear();
        const size_t nullsBefore = run.host.allocator.nullReleases();
        run.forget(c);
        fmi2FreeInstance(c);
        // A null pointer passed to freeMemory would show up here as an extra entry, and the next
        // check would count it as a null release.
        EXPECT_EQ(releasedBlocks, blocks);
        EXPECT_EQ(run.host.allocator.nullReleases(), nullsBefore);
        EXPECT_TRUE(run.host.allocator.balanced()) << run.host.allocator.report();
    }
}

TEST(FreeInstance, IsRefusedOnlyInTheStatesNoFunctionEnters) {
    // Every state but StateStartAndEnd, StateStepInProgress and StateFatal.
    const StateMask freeStates = 0x7BE;
    for (const modelStates::NamedState& named : modelStates::allStates()) {
        const StateMask state = named.bit;
        SCOPED_TRACE(named.name);
        RunHost run;
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        record(c).state = state;
        const size_t liveBlocks = run.host.allocator.liveBlocks();
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        if (freeStates & state) {
            run.freeInstance(c);
            EXPECT_THAT(callTextsSince(calls), ElementsAre(R"(doFreeInstance("inst"))"));
            EXPECT_THAT(run.linesSince(lines), IsEmpty());
            EXPECT_TRUE(run.host.allocator.balanced()) << run.host.allocator.report();
        } else {
            fmi2FreeInstance(c);
            EXPECT_THAT(callTextsSince(calls), IsEmpty());
            EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{illegalCallLine("fmi2FreeInstance")});
            EXPECT_EQ(run.host.allocator.liveBlocks(), liveBlocks) << "a refused release gives nothing back";
            EXPECT_EQ(stateOf(c), "StateError");
            // From StateError the host can free it.
        }
    }
}

// ---- A simulation class without the Java end of these calls ----------------

TEST(WithoutDoTerminate, TerminateStillEndsTheRunAndTheThreadEndsDetached) {
    // The body does not take doTerminate away, so this test holds only with a simulation class
    // that lacks it. With the method present, the same call from the same phase reaches Java, as
    // the first Terminate test expects.
    RunHost run;
    fmi2Component c = reachPhase(run, afterStep, true);
    ASSERT_NE(c, nullptr);
    const size_t calls = callMark();
    const size_t lines = run.logMark();
    // Starts as an error, so fmi2OK below can only have come from the call made on the other
    // thread.
    fmi2Status status = fmi2Error;
    const ThreadRun thread = runOnUnknownThread([&] { status = fmi2Terminate(c); });
    EXPECT_TRUE(thread.detachedAfter);
    EXPECT_EQ(status, fmi2OK);
    EXPECT_EQ(stateOf(c), "StateTerminated");
    EXPECT_THAT(callTextsSince(calls), IsEmpty());
    EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{traceLine("fmi2Terminate")});
}

// The counterpart for doFreeInstance, which again depends on the simulation class in use. The C++
// side gives back all its blocks, but the simulation object stays alive, whereas
// TellsJavaAndGivesEveryBlockBackInOrder sees the count drop to 0.
TEST(WithoutDoFreeInstance, FreeInstanceReleasesTheRecordButKeepsTheSimulationObject) {
    RunHost run;
    fmi2Component c = reachPhase(run, afterStep, false);
    ASSERT_NE(c, nullptr);
    const size_t calls = callMark();
    run.forget(c);
    const ThreadRun thread = runOnUnknownThread([&] { fmi2FreeInstance(c); });
    EXPECT_TRUE(thread.detachedAfter);
    EXPECT_THAT(callTextsSince(calls), IsEmpty());
    EXPECT_TRUE(run.host.allocator.balanced()) << run.host.allocator.report();
    EXPECT_EQ(simScript::liveSimObjects(), 1) << "without doFreeInstance the reference is not released";
    EXPECT_THAT(run.host.logger.lines(), IsEmpty());
}

// ---- Several live instances -----------------------------------------------------

namespace {

// The serial of the simulation object that the calls since mark reached;
// -1 when they reached different ones or none.
int targetOf(const std::vector<JavaCall>& calls) {
    // The first call sets the target and each later one must match it. Targets 3, 3, 3 give 3;
    // targets 3, 4 give -1. A target of 0 counts as no object, and an empty list leaves the
    // initial -1.
    int target = -1;
    for (const JavaCall& call : calls) {
        if (target == -1) target = call.target;
        if (call.target != target || call.target == 0) return -1;
    }
    return target;
}

} // namespace

TEST(SeveralInstances, TheOthersGoOnCleanlyAfterOneIsFreed) {
    for (const bool freeFirstCreated : {true, false}) {
        SCOPED_TRACE(freeFirstCreated ? "the first instance is freed first" : "the last instance is freed first");
        RunHost run;
        fmi2Component first = run.initialized(InstantiateArgs().name("first"));
        fmi2Component second = run.initialized(InstantiateArgs().name("second"));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);

        const size_t stepping = callMark();
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(fmi2DoStep(first, 0.1 * k, 0.1, fmi2False), fmi2OK);
            ASSERT_EQ(fmi2DoStep(second, 0.1 * k, 0.1, fmi2False), fmi2OK);
        }
        std::vector<std::string> names;
        for (const JavaCall& call : javaCallsSince(stepping)) {
            if (call.method == "doStepModel") names.push_back(call.args[0].text);
        }
        EXPECT_THAT(names, ElementsAre("first", "second", "first", "second"));
        const int shared = targetOf(javaCallsSince(stepping));
        EXPECT_NE(shared, -1) << "both instances call the one simulation object";

        fmi2Component freed = freeFirstCreated ? first : second;
        fmi2Component kept = freeFirstCreated ? second : first;
        const std::string keptName = freeFirstCreated ? "second" : "first";
        const size_t freeing = callMark();
        run.freeInstance(freed);
        EXPECT_THAT(callTextsSince(freeing),
                    ElementsAre(freeFirstCreated ? R"(doFreeInstance("first"))" : R"(doFreeInstance("second"))"));
        EXPECT_EQ(simScript::liveSimObjects(), 1) << "the object stays while an instance lives";

        // The other instance steps, reads, terminates and is freed through
        // the object that is still held.
        const size_t going = callMark();
        simScript::setData(std::vector<double>{6.5, 7.5});
        ASSERT_EQ(fmi2DoStep(kept, 0.2, 0.1, fmi2False), fmi2OK);
        const fmi2ValueReference vr[] = {0, 1};
        fmi2Real value[2] = {};
        EXPECT_EQ(fmi2GetReal(kept, vr, 2, value), fmi2OK);
        EXPECT_THAT(value, ElementsAre(6.5, 7.5));
        EXPECT_EQ(fmi2Terminate(kept), fmi2OK);
        run.freeInstance(kept);
        const std::vector<JavaCall> after = javaCallsSince(going);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(simScript::describe(after.front()), R"(getProp(")" + keptName + R"(", "number_of_inputs"))");
        EXPECT_EQ(simScript::describe(after.back()), R"(doFreeInstance(")" + keptName + R"("))");
        EXPECT_EQ(targetOf(after), shared) << "the freed instance took the object away from the other";
        EXPECT_EQ(simScript::liveSimObjects(), 0) << "the last instance releases the object";
        EXPECT_TRUE(run.host.allocator.balanced()) << run.host.allocator.report();
        EXPECT_THAT(run.host.logger.lines(), IsEmpty());
    }
}

TEST(SeveralInstances, TheObjectIsReleasedWithTheLastOfThemWhateverTheOrder) {
    RunHost run;
    fmi2Component a = run.initialized(InstantiateArgs().name("a"));
    fmi2Component b = run.initialized(InstantiateArgs().name("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    run.freeInstance(a);
    // A new instance after a release: now b and c live.
    fmi2Component c = run.initialized(InstantiateArgs().name("c"));
    ASSERT_NE(c, nullptr);
    run.freeInstance(b);
    EXPECT_EQ(simScript::liveSimObjects(), 1);
    const size_t calls = callMark();
    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
    EXPECT_THAT(callTextsSince(calls),
                ElementsAre(R"(getProp("c", "number_of_inputs"))", R"(getProp("c", "number_of_outputs"))",
                            R"(doStepModel("c", 0, 0.1, [0]))", R"(getData("c"))"));
    EXPECT_NE(targetOf(javaCallsSince(calls)), -1);
    run.freeInstance(c);
    EXPECT_EQ(simScript::liveSimObjects(), 0);
    EXPECT_TRUE(run.host.allocator.balanced()) << run.host.allocator.report();
}
