"""Helpers for tests that run the real zelvarion binary: program folders, captured console
output, fake timing servers and runtimes, and what /proc tells about the processes."""
