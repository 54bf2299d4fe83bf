# SPDX-License-Identifier: BSD-2-Clause
# Pipeline layer, driven through a fake backend table (no processes started).
kesh_test(pex_pipeline_test
    SOURCES
        fake_backend.cpp
        private_tmpdir.cpp
        stage_launch_test.cpp
        stage_failure_test.cpp
        pipeline_streams_test.cpp
        pipeline_completion_test.cpp
    LIBS kesh_pex kesh_support
    WRAP fclose)

# The one-shot run on the POSIX backend; waitpid is wrapped to make a wait
# fail. Its cases wait for children, so each has its own bound: four minutes,
# since the table of every exit code starts some 300 children, which took
# 74 s under the sanitizers on a machine busy with two other builds.
kesh_test(pex_run_once_test
    SOURCES
        private_tmpdir.cpp
        run_once_test.cpp
    LIBS kesh_pex kesh_support
    WRAP waitpid
    TIMEOUT 240)
