"""The host hands a plugin its dispatch context; the plugin reads it.

The host side captures a DispatchContext when the user triggers an operation
and passes it to the plugin; the plugin reads the focused entity, the
selection and the design mask. A second dispatch, in session mode, has no
focused entity.
"""

from __future__ import annotations

from meldra_plugin_sdk import DispatchContext, ResidueRef


class DemoPlugin:
    """A plugin that plans which selected residues it will redesign."""

    def start(self, ctx: DispatchContext) -> list[tuple[int, int]]:
        focus = ctx.focused_entity_id
        print(f"  plugin: focused entity {'none (session mode)' if focus is None else focus}")
        selected = [(r.entity_id, r.residue_index) for r in ctx.selection]
        designable = {(r.entity_id, r.residue_index) for r in ctx.designable}
        print(f"  plugin: {len(selected)} selected, {len(designable)} designable")
        plan = [pair for pair in selected if pair in designable]
        for entity_id, residue_index in plan:
            print(f"  plugin: will redesign entity {entity_id} residue {residue_index}")
        return plan


def host_dispatch(plugin: DemoPlugin, focus: int | None, selection: list[tuple[int, int]],
                  designable: list[tuple[int, int]]) -> None:
    ctx = DispatchContext(
        focused_entity_id=focus,
        selection=[ResidueRef(e, i) for e, i in selection],
        designable=[ResidueRef(e, i) for e, i in designable],
    )
    print(f"host: dispatching context (focus={ctx.focused_entity_id}, "
          f"{len(ctx.selection)} selected, {len(ctx.designable)} designable)")
    plan = plugin.start(ctx)
    print(f"host: plugin plans {len(plan)} redesign(s)\n")


def main() -> None:
    plugin = DemoPlugin()
    host_dispatch(plugin, 7, [(7, 12), (7, 40)], [(7, 12), (7, 13)])
    host_dispatch(plugin, None, [(3, 0)], [(3, 0), (4, 1)])

    # A host that gets a value wrong hears about it at once, with the
    # parameter named.
    try:
        DispatchContext(focused_entity_id=2**32)
    except OverflowError as error:
        print(f"host: refused: {error} ({error.__notes__[0]})")


if __name__ == "__main__":
    main()
