# Sourced by the sanitizer scripts: how the sanitizers report, and where the
# suppressions for faults in code that is not ours live (each with its reason).
supp="$PWD/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:symbolize=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

# The AddressSanitizer and UndefinedBehaviorSanitizer tree, which also holds
# the fuzz targets: JUCE is compiled once for both.
configure_asan_tree() {
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DKAVETA_SANITIZE=address,undefined -DKAVETA_BUILD_FUZZERS=ON > build-asan-configure.log 2>&1 \
        || { cat build-asan-configure.log; exit 1; }
    rm -f build-asan-configure.log
}
