// The rack's shared state: the hovered section, the drag under way ({ section, c, working }) and
// the order sent to the native side but not yet applied (shown until the parameters match it, for
// at most 1500 ms).
import { useEffect, useSyncExternalStore } from 'react';
import { useParameter } from '../stores/parameters.js';
import { createStore, useStore } from '../stores/store.js';
import { orderFromParameters, sameOrder } from '../tables/rackOrder.js';

const pendingMs = 1500;

export const rackStore = createStore({ hovered: null, drag: null, pending: null });

const update = (change) => rackStore.set((state) => ({ ...state, ...change }));

export const setHovered = (section) => rackStore.get().hovered !== section && update({ hovered: section });
export const setDrag = (drag) => update({ drag });

let pendingTimer = 0;
export function setPending(order) {
  clearTimeout(pendingTimer);
  update({ pending: order });
  pendingTimer = setTimeout(() => rackStore.get().pending === order && update({ pending: null }), pendingMs);
}

/** The order the parameters give, and the order shown (the pending one while there is one). */
export function useRackOrder() {
  const shimmerPath = useParameter('shimmer_path').normalised;
  const charPos = useParameter('char_pos').normalised;
  const { pending } = useStore(rackStore);
  const parameterOrder = orderFromParameters(shimmerPath, charPos);
  const applied = pending !== null && sameOrder(pending, parameterOrder);
  useEffect(() => {
    if (applied && rackStore.get().pending === pending) update({ pending: null });
  }, [applied, pending]);
  return { parameterOrder, shown: applied ? parameterOrder : pending ?? parameterOrder };
}

const isActive = () => {
  const { hovered, drag } = rackStore.get();
  return hovered !== null || drag !== null;
};

/** Whether a section is hovered or dragged (the section arrows step aside); not every drag step. */
export function useRackActive() {
  return useSyncExternalStore(rackStore.subscribe, isActive, isActive);
}
