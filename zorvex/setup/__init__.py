"""Package of zorvex."""
