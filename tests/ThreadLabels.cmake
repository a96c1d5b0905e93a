# Run by CTest after the test programs' cases are listed: labels the cases
# that run work on threads of their own "threads", so a ThreadSanitizer build
# can run just those (ctest -L threads). A suite is named here, not a
# program, since a program holds threaded and single-threaded suites alike.
set(pairsift_thread_suites
    WorkerThread  # the hand-over to the main thread, the worker base
    ScanFilThd ScanRun ScanStop MergeThd VerInfoThd  # the stages and the run that chains them
    DupesThd ContentPipeline ContentSplit ContentSplitHandles ContentSplitter  # the comparison's helpers
    ContentCache  # whole scans through the content cache
    ReadRing  # reads the kernel completes behind the sanitizer's back
    DeleteChecked TDeleteWindowTest WorkerRun  # the delete and undo worker
    FileReplaceNames)  # a thread looks at names while they are replaced
list(JOIN pairsift_thread_suites "|" pairsift_thread_suites)
foreach(pairsift_test IN LISTS test_platform_TESTS test_engine_TESTS test_contents_TESTS test_version_TESTS
                               test_file_replace_TESTS
                               test_app_TESTS test_windows_TESTS test_removal_TESTS test_cache_TESTS)
  if(pairsift_test MATCHES "^([A-Za-z0-9_]+/)?(${pairsift_thread_suites})\\.")
    set_tests_properties("${pairsift_test}" PROPERTIES LABELS threads)
  endif()
endforeach()
